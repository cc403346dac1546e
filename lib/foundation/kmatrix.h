// kcpplib 2-D geometry: small dense float matrices in homogeneous coordinates.
//
// CMatrix<float> is row-major (element (r, c) at r * cols + c) and never changes its
// shape. C2DPos is the 1 x 3 row vector (x, y, 1); C2DOpe is a 3 x 3 operator whose
// column 2 stays (0, 0, 1) and whose row 2 holds a translation. A position is
// transformed by multiplying it on the right, so p * A * B applies A first.
//
// Faults are thrown as char* pointing to a fixed message in static storage. Shape and
// index checks come before anything is written, so a failed call leaves its target as
// it was.
#pragma once

#include "karray.h"

template <class T>
class CMatrix;  // only the float matrix exists

template <>
class CMatrix<float> {
 public:
  // A rows x 3 matrix of zeros (every matrix of the library has three columns).
  // A negative row count, or no storage: throws "CMatrix::CMatrix  要素領域確保に失敗".
  explicit CMatrix(int rows);
  // A rows x cols matrix of zeros; failures as above.
  CMatrix(int rows, int cols);
  // Same shape, elements copied. No storage: throws
  // "CMatrix::CMatrix  コピーコンストラクタ　要素領域確保に失敗".
  CMatrix(const CMatrix& other);

  // Releases the elements.
  virtual ~CMatrix();
  // Sets every element to 0.
  virtual void Reset();

  // Writes element (row, col). Only the linear index row * cols + col is checked, so a
  // column past the last wraps into the next row; outside the matrix: throws
  // "CMatrix::Set  領域外の要素を参照".
  void Set(int row, int col, float value);
  // Reads element (row, col), checked like Set; throws "CMatrix::Get  領域外の要素を参照".
  float Get(int row, int col) const;

  // Copies other's elements when both shapes are equal and returns a new copy of this
  // matrix (its storage failure throws the copy constructor's message). Different
  // shapes: throws "CMatrix::=　行列型アンマッチ" and nothing changes.
  CMatrix operator=(const CMatrix& other);
  // The product this x other, summed in single precision from 0 with k ascending.
  // cols != other.rows: throws "CMatrix::*　行列型アンマッチ".
  CMatrix operator*(const CMatrix& other) const;

  int GetRows() const { return rows; }
  int GetCols() const { return cols; }

  // Same shape and every element equal under float ==, so a NaN never matches.
  friend bool operator==(const CMatrix& a, const CMatrix& b);
  friend bool operator!=(const CMatrix& a, const CMatrix& b) { return !(a == b); }

 protected:
  // Unchecked element access for the derived classes, whose shapes are fixed.
  float& At(int row, int col) { return data[row * cols + col]; }
  float At(int row, int col) const { return data[row * cols + col]; }

  int rows;
  int cols;
  float* data;  // rows * cols elements, owned, from array new
};

class C2DOpe;

// A position: the 1 x 3 row vector (x, y, 1). Element (0, 2) stays 1 under the operators.
class C2DPos : public CMatrix<float> {
 public:
  // The position (0, 0).
  C2DPos();
  // The position (x, y).
  C2DPos(float x, float y);
  // The three elements of a 1 x 3 matrix; any other shape throws
  // "C2DPos::C2DPos  コンストラクタ　行列型アンマッチ".
  C2DPos(const CMatrix<float>& m);  // NOLINT: converts products back to positions
  C2DPos(const C2DPos& other);

  // Assigning a general matrix checks its shape ("CMatrix::=　行列型アンマッチ").
  using CMatrix<float>::operator=;
  C2DPos& operator=(const C2DPos& other);

  // Becomes the position (0, 0).
  void Reset() override;

  // This position x op, converted back to a position.
  C2DPos operator*(const C2DOpe& op) const;
  // This position moved by the negated translation of op (row 2 of op, negated). For a
  // translation by (tx, ty) that is (x - tx, y - ty); a rotation changes nothing.
  C2DPos operator-(const C2DOpe& op) const;

  float x() const { return At(0, 0); }
  float y() const { return At(0, 1); }
};

// A 3 x 3 operator on positions: identity, translation or rotation.
class C2DOpe : public CMatrix<float> {
 public:
  // The identity.
  C2DOpe();
  // The translation by (tx, ty): the identity with row 2 = (tx, ty, 1).
  C2DOpe(float tx, float ty);
  // The rotation by `angle` radians: rows (cos, sin, 0), (-sin, cos, 0), (0, 0, 1), with
  // cosine and sine computed in double and rounded to float once each.
  explicit C2DOpe(float angle);
  C2DOpe(const C2DOpe& other);

  using CMatrix<float>::operator=;
  C2DOpe& operator=(const C2DOpe& other);

  // Becomes the identity.
  void Reset() override;
};

template <>
void CKTable<C2DPos>::operator-=(C2DOpe op);
template <>
void CKTable<C2DPos>::operator*=(C2DOpe op);
template <>
void CKTable<C2DPos>::Transform(C2DOpe op);
