/*
 * Implements the float matrix, the position and operator types built on it, and the bulk
 * transforms that CKTable offers for positions. Every constructor gets zeroed storage from one
 * helper, so the default position and operator write only their ones. Products run through the
 * general multiplication and are converted back to a position, which checks the shape again.
 */
#include "kmatrix.h"

#include <cmath>
#include <cstdint>
#include <new>

namespace {

// Messages are thrown as char*, the type the library's handlers catch.
char* Message(const char* text) {
  return const_cast<char*>(text);
}

const char kAllocFailed[] = "CMatrix::CMatrix  要素領域確保に失敗";
const char kCopyAllocFailed[] = "CMatrix::CMatrix  コピーコンストラクタ　要素領域確保に失敗";
const char kSetOutside[] = "CMatrix::Set  領域外の要素を参照";
const char kGetOutside[] = "CMatrix::Get  領域外の要素を参照";
const char kAssignMismatch[] = "CMatrix::=　行列型アンマッチ";
const char kProductMismatch[] = "CMatrix::*　行列型アンマッチ";
const char kPosMismatch[] = "C2DPos::C2DPos  コンストラクタ　行列型アンマッチ";

// rows x cols zeros, or the message thrown when the shape is impossible or memory ran out.
float* AllocateElements(int rows, int cols, const char* failure) {
  if (rows < 0 || cols < 0) throw Message(failure);
  // Widened before multiplying: 65536 x 65536 gives 4294967296 and is refused instead of
  // overflowing int. The limit also keeps the later int loops over rows * cols in range.
  const int64_t n = static_cast<int64_t>(rows) * cols;
  if (n > INT32_MAX) throw Message(failure);
  // The trailing parentheses zero the elements. A 0 x 3 shape gets a valid pointer to no elements,
  // not a failure.
  float* p = new (std::nothrow) float[static_cast<size_t>(n)]();
  if (p == nullptr) throw Message(failure);
  return p;
}

}  // namespace

CMatrix<float>::CMatrix(int rows) : CMatrix(rows, 3) {}

CMatrix<float>::CMatrix(int rows, int cols)
    : rows(rows), cols(cols), data(AllocateElements(rows, cols, kAllocFailed)) {}

CMatrix<float>::CMatrix(const CMatrix& other)
    : rows(other.rows),
      cols(other.cols),
      data(AllocateElements(other.rows, other.cols, kCopyAllocFailed)) {
  for (int i = 0; i < rows * cols; ++i) data[i] = other.data[i];
}

CMatrix<float>::~CMatrix() {
  delete[] data;
}

void CMatrix<float>::Reset() {
  for (int i = 0; i < rows * cols; ++i) data[i] = 0.0f;
}

void CMatrix<float>::Set(int row, int col, float value) {
  // 64-bit, so a huge row cannot wrap back into range.
  const int64_t i = static_cast<int64_t>(row) * cols + col;
  // In a 3 x 3 matrix, (0, 5) gives 5 and passes as (1, 2), while (3, 0) gives 9 and throws.
  if (i < 0 || i >= static_cast<int64_t>(rows) * cols) throw Message(kSetOutside);
  data[i] = value;
}

float CMatrix<float>::Get(int row, int col) const {
  const int64_t i = static_cast<int64_t>(row) * cols + col;
  if (i < 0 || i >= static_cast<int64_t>(rows) * cols) throw Message(kGetOutside);
  return data[i];
}

CMatrix<float> CMatrix<float>::operator=(const CMatrix& other) {
  if (rows != other.rows || cols != other.cols) throw Message(kAssignMismatch);
  // Equal shapes let the existing storage be reused, so self-assignment only rewrites each element
  // with its own value.
  for (int i = 0; i < rows * cols; ++i) data[i] = other.data[i];
  return *this;
}

CMatrix<float> CMatrix<float>::operator*(const CMatrix& other) const {
  if (cols != other.rows) throw Message(kProductMismatch);
  // A separate result leaves both operands intact while sums are still being read from them.
  CMatrix result(rows, other.cols);
  for (int j = 0; j < other.cols; ++j) {
    for (int i = 0; i < rows; ++i) {
      float sum = 0.0f;
      for (int k = 0; k < cols; ++k) sum += At(i, k) * other.At(k, j);
      result.At(i, j) = sum;
    }
  }
  return result;
}

bool operator==(const CMatrix<float>& a, const CMatrix<float>& b) {
  if (a.rows != b.rows || a.cols != b.cols) return false;
  for (int i = 0; i < a.rows * a.cols; ++i) {
    if (!(a.data[i] == b.data[i])) return false;
  }
  return true;
}

C2DPos::C2DPos() : CMatrix<float>(1) {
  At(0, 2) = 1.0f;
}

C2DPos::C2DPos(float x, float y) : CMatrix<float>(1) {
  At(0, 0) = x;
  At(0, 1) = y;
  At(0, 2) = 1.0f;
}

C2DPos::C2DPos(const CMatrix<float>& m) : CMatrix<float>(1) {
  if (m.GetRows() != 1 || m.GetCols() != 3) throw Message(kPosMismatch);
  // The third element is copied as given, not forced to 1. A product keeps it 1 as long as column
  // 2 of the operator is (0, 0, 1).
  for (int c = 0; c < 3; ++c) At(0, c) = m.Get(0, c);
}

C2DPos::C2DPos(const C2DPos& other) : CMatrix<float>(other) {}

C2DPos& C2DPos::operator=(const C2DPos& other) {
  // Both are 1 x 3, so the shape check of the general assignment cannot fail.
  for (int c = 0; c < 3; ++c) At(0, c) = other.At(0, c);
  return *this;
}

void C2DPos::Reset() {
  CMatrix<float>::Reset();
  // The base call clears this element too, and with 0 here a translation would no longer move the
  // position.
  At(0, 2) = 1.0f;
}

C2DPos C2DPos::operator*(const C2DOpe& op) const {
  // The base product is called by name because *this * op would select this same operator and
  // recurse without end.
  return C2DPos(CMatrix<float>::operator*(op));
}

C2DPos C2DPos::operator-(const C2DOpe& op) const {
  // Starts as the identity, so only the translation is taken from op: (5, 7) minus a translation
  // by (2, 3) gives (3, 4).
  C2DOpe back;
  back.Set(2, 0, -op.Get(2, 0));
  back.Set(2, 1, -op.Get(2, 1));
  return *this * back;
}

C2DOpe::C2DOpe() : CMatrix<float>(3) {
  for (int i = 0; i < 3; ++i) At(i, i) = 1.0f;
}

C2DOpe::C2DOpe(float tx, float ty) : C2DOpe() {
  Set(2, 0, tx);
  Set(2, 1, ty);
}

C2DOpe::C2DOpe(float angle) : C2DOpe() {
  const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
  const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
  // Positions are row vectors, so (1, 0) lands on (cos, sin) and a quarter turn takes +x to +y.
  Set(0, 0, c);
  Set(0, 1, s);
  Set(1, 0, -s);
  Set(1, 1, c);
}

C2DOpe::C2DOpe(const C2DOpe& other) : CMatrix<float>(other) {}

C2DOpe& C2DOpe::operator=(const C2DOpe& other) {
  for (int i = 0; i < 9; ++i) data[i] = other.data[i];
  return *this;
}

void C2DOpe::Reset() {
  CMatrix<float>::Reset();
  for (int i = 0; i < 3; ++i) At(i, i) = 1.0f;
}

template <>
void CKTable<C2DPos>::operator-=(C2DOpe op) {
  // Each step allocates temporary matrices, so an exception partway leaves the earlier positions
  // already moved.
  for (int i = 0; i < count; ++i) data[i] = data[i] - op;
}

template <>
void CKTable<C2DPos>::operator*=(C2DOpe op) {
  for (int i = 0; i < count; ++i) {
    // The base reference selects the general matrix product; the outcome is the same as in
    // Transform.
    const CMatrix<float>& p = data[i];
    data[i] = C2DPos(p * op);
  }
}

template <>
void CKTable<C2DPos>::Transform(C2DOpe op) {
  for (int i = 0; i < count; ++i) data[i] = data[i] * op;
}
