/*
 * Fixes the arithmetic, bounds checks and messages of CMatrix<float> and its two forms: C2DPos, a
 * 1 x 3 row ending in 1, and C2DOpe, a 3 x 3 operator. A position stands on the left of a product,
 * so operators apply in reading order. Failures are thrown as char* text, which ThrownText turns
 * into a string. Positions are compared exactly except after a quarter turn, where the rounded pi
 * leaves a small error.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "kmatrix.h"

namespace {

const float kPi = 3.14159265358979323846f;

// The message a matrix operation throws, or "" when it throws nothing.
std::string ThrownText(const std::function<void()>& op) {
  // The handler takes char* alone: a thrown const char* would not match it and would escape, so
  // the type is checked along with the text.
  try {
    op();
  } catch (char* text) {
    return text;
  }
  return "";
}

void ExpectPos(const C2DPos& p, float x, float y, float tolerance = 0.0f) {
  EXPECT_EQ(p.GetRows(), 1);
  EXPECT_EQ(p.GetCols(), 3);
  if (tolerance == 0.0f) {
    EXPECT_EQ(p.x(), x);
    EXPECT_EQ(p.y(), y);
  } else {
    EXPECT_NEAR(p.x(), x, tolerance);
    EXPECT_NEAR(p.y(), y, tolerance);
  }
  // The third element must be exactly 1 even where x and y have a tolerance, since translations
  // are scaled by it.
  EXPECT_EQ(p.Get(0, 2), 1.0f);
}

TEST(KMatrixTest, PositionsTimesOperators) {
  const C2DPos p(3, 4);
  ExpectPos(p * C2DOpe(kPi / 2), -4, 3, 1e-5f);
  // A translation adds (3 + 10, 4 - 2) = (13, 2), and minus takes the same amounts away again.
  ExpectPos(p * C2DOpe(10, -2), 13, 2);
  ExpectPos(C2DPos(13, 2) - C2DOpe(10, -2), 3, 4);
  ExpectPos(p - C2DOpe(0.7f), 3, 4);  // a rotation has no translation to take away
  ExpectPos(p * C2DOpe(), 3, 4);
  // p * A * B applies A first.
  ExpectPos(C2DPos(1, 0) * C2DOpe(kPi / 2) * C2DOpe(10, 0), 10, 1, 1e-5f);
  // Turning first takes (1, 0) to (0, 1) and then to (10, 1). Moving first gives (11, 0), which
  // turns to (0, 11).
  ExpectPos(C2DPos(1, 0) * C2DOpe(10, 0) * C2DOpe(kPi / 2), 0, 11, 1e-5f);
}

TEST(KMatrixTest, RotationRoundsDoublePrecisionOnce) {
  for (float a : {0.3f, 1.0f, -2.5f, 100.0f}) {
    const C2DOpe r(a);
    // The cosine and sine are computed in double and rounded to float once. Single-precision
    // functions could differ in the last bit, which this exact comparison would reject.
    EXPECT_EQ(r.Get(0, 0), static_cast<float>(std::cos(static_cast<double>(a))));
    EXPECT_EQ(r.Get(0, 1), static_cast<float>(std::sin(static_cast<double>(a))));
    EXPECT_EQ(r.Get(1, 0), -r.Get(0, 1));
    EXPECT_EQ(r.Get(1, 1), r.Get(0, 0));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(r.Get(i, 2), i == 2 ? 1.0f : 0.0f);
      EXPECT_EQ(r.Get(2, i), i == 2 ? 1.0f : 0.0f);
    }
  }
}

TEST(KMatrixTest, ElementAccessChecksOnlyTheLinearIndex) {
  C2DOpe m;
  m.Set(0, 3, 5.0f);  // wraps into row 1
  EXPECT_EQ(m.Get(1, 0), 5.0f);
  m.Set(0, 1, 6.0f);
  EXPECT_EQ(m.Get(-1, 4), 6.0f);  // -3 + 4 = 1

  const char kSet[] = "CMatrix::Set  領域外の要素を参照";
  const char kGet[] = "CMatrix::Get  領域外の要素を参照";
  struct Case {
    int row;
    int col;
  };
  // The linear index is row * 3 + col and must lie in 0 to 8. 0x55555556 * 3 wraps to 2 in 32
  // bits, so with column 1 the index would look like a valid 3; it must be refused all the same.
  for (Case c : {Case{3, 0}, Case{0, 9}, Case{0, -1}, Case{-1, 2}, Case{INT_MAX, 0},
                 Case{INT_MIN, 5}, Case{0x55555556, 1}}) {
    SCOPED_TRACE(testing::Message() << "(" << c.row << ", " << c.col << ")");
    EXPECT_EQ(ThrownText([&] { m.Set(c.row, c.col, 1.0f); }), kSet);
    EXPECT_EQ(ThrownText([&] { m.Get(c.row, c.col); }), kGet);
  }
  EXPECT_EQ(m.Get(1, 0), 5.0f);
  EXPECT_EQ(m.Get(2, 2), 1.0f);
}

TEST(KMatrixTest, ShapeMismatchesThrowAndChangeNothing) {
  const CMatrix<float> square(3);
  const CMatrix<float> row(1);
  C2DPos p(3, 4);
  EXPECT_EQ(ThrownText([&] { p = square; }), "CMatrix::=　行列型アンマッチ");
  ExpectPos(p, 3, 4);
  EXPECT_EQ(ThrownText([&] { C2DPos q(square); }),
            "C2DPos::C2DPos  コンストラクタ　行列型アンマッチ");
  // One constructor argument gives that many rows of three columns. A 3 x 3 times a 1 x 3 doesn't
  // fit, while the 1 x 3 times the 3 x 3 does.
  EXPECT_EQ(ThrownText([&] { square* row; }), "CMatrix::*　行列型アンマッチ");
  CMatrix<float> product = row * square;
  EXPECT_EQ(product.GetRows(), 1);
  EXPECT_EQ(product.GetCols(), 3);

  CMatrix<float> twoByTwo(2, 2);
  C2DOpe op(1, 2);
  EXPECT_EQ(ThrownText([&] { op = twoByTwo; }), "CMatrix::=　行列型アンマッチ");
  EXPECT_EQ(op, C2DOpe(1, 2));
  EXPECT_EQ(ThrownText([&] { CMatrix<float> bad(-1); }), "CMatrix::CMatrix  要素領域確保に失敗");
  // INT_MAX x 3 elements is beyond the int range and must be refused with the same message as a
  // negative row count.
  EXPECT_EQ(ThrownText([&] { CMatrix<float> bad(INT_MAX, 3); }),
            "CMatrix::CMatrix  要素領域確保に失敗");
}

TEST(KMatrixTest, ThrownMessagesAreCharPointers) {
  bool caught = false;
  try {
    C2DPos().Get(1, 0);
  } catch (char* text) {
    caught = std::strcmp(text, "CMatrix::Get  領域外の要素を参照") == 0;
  } catch (...) {
  }
  EXPECT_TRUE(caught);
}

TEST(KMatrixTest, AssignmentCopiesSameShapes) {
  CMatrix<float> a(2);
  a.Set(1, 2, 7.5f);
  CMatrix<float> b(2);
  CMatrix<float> returned = (b = a);
  EXPECT_EQ(b.Get(1, 2), 7.5f);
  EXPECT_EQ(returned, b);
  b.Set(0, 0, 1.0f);  // the returned value is a copy, not the same storage
  EXPECT_EQ(returned.Get(0, 0), 0.0f);

  C2DPos p;
  p = CMatrix<float>(C2DPos(8, 9));
  ExpectPos(p, 8, 9);
}

TEST(KMatrixTest, ProductSumsInSinglePrecisionWithKAscending) {
  // (1e8 + 1) rounds back to 1e8 in float, so the ascending float sum is exactly 0,
  // where a double sum or another order would give 1.
  CMatrix<float> a(1);
  a.Set(0, 0, 1e8f);
  a.Set(0, 1, 1.0f);
  a.Set(0, 2, -1e8f);
  CMatrix<float> b(3);
  for (int k = 0; k < 3; ++k) b.Set(k, 0, 1.0f);
  EXPECT_EQ((a * b).Get(0, 0), 0.0f);

  CMatrix<float> m(2, 3);
  CMatrix<float> n(3, 2);
  for (int i = 0; i < 6; ++i) {
    // Set(0, i) with i up to 5 relies on the linear index to fill both matrices row by row, with 1
    // to 6 and 7 to 12.
    m.Set(0, i, static_cast<float>(i + 1));
    n.Set(0, i, static_cast<float>(i + 7));
  }
  const CMatrix<float> mn = m * n;  // [1 2 3; 4 5 6] x [7 8; 9 10; 11 12]
  ASSERT_EQ(mn.GetRows(), 2);
  ASSERT_EQ(mn.GetCols(), 2);
  EXPECT_EQ(mn.Get(0, 0), 58.0f);
  EXPECT_EQ(mn.Get(0, 1), 64.0f);
  EXPECT_EQ(mn.Get(1, 0), 139.0f);
  EXPECT_EQ(mn.Get(1, 1), 154.0f);
}

TEST(KMatrixTest, ResetGivesTheNeutralValue) {
  C2DOpe op(1.2f);
  op.Reset();
  EXPECT_EQ(op, C2DOpe());
  C2DPos p(5, 6);
  CMatrix<float>& base = p;
  base.Reset();  // virtual: the position's own reset
  ExpectPos(p, 0, 0);
  CMatrix<float> m(2);
  m.Set(1, 1, 3.0f);
  m.Reset();
  EXPECT_EQ(m, CMatrix<float>(2));
}

TEST(KMatrixTest, TableOperationsRewriteOnlyUsedPositions) {
  CKTable<C2DPos> t(4);
  t.Add(C2DPos(3, 4));
  t.Add(C2DPos(-1.5f, 0.25f));
  t.At(2) = C2DPos(50, 60);  // storage beyond the count

  CKTable<C2DPos> moved(t);
  moved -= C2DOpe(10, -2);
  ExpectPos(moved.Item(0), -7, 6);
  ExpectPos(moved.Item(1), -11.5f, 2.25f);

  for (float angle : {0.4f, 2.0f, -3.0f}) {
    CKTable<C2DPos> a(4), b(4);
    // Both tables have capacity 4, because IsEqual looks at sizes and whole storage. Transform and
    // *= must then agree to the last bit, and with the single product as well.
    a.Assign(t);
    b.Assign(t);
    a.Transform(C2DOpe(angle));
    b *= C2DOpe(angle);
    EXPECT_TRUE(a.IsEqual(b)) << angle;
    const C2DPos expect = t.Item(1) * C2DOpe(angle);
    EXPECT_EQ(a.Item(1), expect);
  }
  t.Transform(C2DOpe(1, 1));
  ExpectPos(t.Item(0), 4, 5);
  ExpectPos(t.At(2), 50, 60);
}

}  // namespace
