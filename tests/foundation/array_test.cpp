/*
 * Pins down the growable containers: CKArray, which owns a block of GetSize() elements, and
 * CKTable, which also keeps a count of used items. Many checks play the two limits against each
 * other, since Item is bounded by the count and At by the capacity. Failures arrive as exceptions
 * with a code, which the Catch helpers turn into values to compare. Other tests cover copying,
 * comparing and taking over storage, including a container used as its own source.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "karray.h"
#include "kerror.h"
#include "kmatrix.h"

namespace {

// Runs `op` and returns the CKRangeError it throws (code 0 when it throws none).
template <class F>
CKRangeError CatchRange(F op) {
  try {
    op();
  } catch (const CKRangeError& e) {
    return e;
  }
  return CKRangeError(0, 0);
}

// Returns the code of the CKMemoryError that `op` throws, or 0 when it throws nothing. An
// exception of an unrelated type passes through and fails the test.
template <class F>
int CatchMemoryCode(F op) {
  try {
    op();
  } catch (const CKMemoryError& e) {
    return e.code;
  }
  return 0;
}

void Fill(CKTable<int>& t, std::initializer_list<int> items) {
  for (int v : items) t.Add(v);
}

TEST(KArrayTest, GrowthFollowsStepOrDoubling) {
  struct Case {
    int capacity;
    int growth;
    std::vector<int> capacities;  // capacity after each Add
  };
  // Growth 0 doubles, with 1 as the first step from nothing: 0, 1, 2, 4, 8, 16. A positive growth
  // is added instead: 3 + 5 = 8, then 8 + 5 = 13. Capacity changes only when an Add finds the
  // table full.
  const Case cases[] = {
      {0, 0, {1, 2, 4, 4, 8, 8, 8, 8, 16}},
      {3, 5, {3, 3, 3, 8, 8, 8, 8, 8, 13}},
      {2, 1, {2, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << " growth " << c.growth);
    CKTable<int> t(c.capacity, c.growth);
    for (size_t i = 0; i < c.capacities.size(); ++i) {
      EXPECT_EQ(t.Add(static_cast<int>(i) * 7), static_cast<int>(i) + 1);
      EXPECT_EQ(t.GetSize(), c.capacities[i]) << "after add " << i;
    }
    for (int i = 0; i < t.GetCount(); ++i) EXPECT_EQ(t.Item(i), i * 7);
  }
}

TEST(KArrayTest, GrowThatCannotEnlargeThrowsAndKeepsTheTable) {
  // In unsigned arithmetic 5 + (-3) wraps to 2 and 5 + (-5) to 0: neither exceeds 5.
  for (int growth : {-3, -5}) {
    CKTable<int> full(5, growth);
    for (int i = 0; i < 5; ++i) full.Add(10 + i);
    // The sixth Add needs room and must be refused before the old block is given up, so the five
    // items stay readable afterwards.
    CKRangeError e = CatchRange([&] { full.Add(99); });
    EXPECT_EQ(e.code, 0x503);
    EXPECT_EQ(e.index, 5);
    EXPECT_EQ(full.GetSize(), 5);
    ASSERT_EQ(full.GetCount(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(full.Item(i), 10 + i);
  }
}

TEST(KArrayTest, IndexChecksAreUnsignedAgainstSizeOrCount) {
  CKArray<int> empty(0);
  CKArray<int> four(4);
  CKTable<int> three(8);
  Fill(three, {1, 2, 3});
  struct Case {
    const char* what;
    std::function<void()> op;
    int code;
    int index;
  };
  // Taken as unsigned, -1 is larger than any size, so one comparison rejects both ends, while the
  // exception still carries the signed index. Item reports 0x501 and At reports 1, on tables too.
  const Case cases[] = {
      {"array of 0, At(0)", [&] { empty.At(0); }, 1, 0},
      {"array of 4, At(4)", [&] { four.At(4); }, 1, 4},
      {"array of 4, At(-1)", [&] { four.At(-1); }, 1, -1},
      {"table of 3, Item(3)", [&] { three.Item(3); }, 0x501, 3},
      {"table of 3, Item(-1)", [&] { three.Item(-1); }, 0x501, -1},
      {"table capacity 8, At(8)", [&] { three.At(8); }, 1, 8},
      {"const table, Item(3)", [&] { static_cast<const CKTable<int>&>(three).Item(3); }, 0x501, 3},
  };
  for (const Case& c : cases) {
    CKRangeError e = CatchRange(c.op);
    EXPECT_EQ(e.code, c.code) << c.what;
    EXPECT_EQ(e.index, c.index) << c.what;
  }
  // A table's At checks the capacity, not the count: unused slots are reachable.
  EXPECT_NO_THROW(three.At(7));
  EXPECT_EQ(three.Item(2), 3);
}

TEST(KArrayTest, ContainerErrorsAreCaughtAsCKError) {
  const std::function<void()> throwers[] = {
      [] { CKTable<int>().Item(0); },
      [] { CKArray<int>(2).SetSize(-1); },
      [] { CKTable<int> t(-4); },
  };
  // In order: Item past the count, SetSize with a negative size, and a table built with a negative
  // capacity. The base class is caught by reference, so the code is read from the object that was
  // thrown.
  const int codes[] = {0x501, 2, 0x502};
  for (int i = 0; i < 3; ++i) {
    int code = 0;
    try {
      throwers[i]();
    } catch (const CKError& e) {
      code = e.code;
    }
    EXPECT_EQ(code, codes[i]);
  }
  EXPECT_EQ(CatchMemoryCode([] { CKArray<int> a(-1); }), 2);
}

TEST(KArrayTest, ClearKeepsStorageButForgetsItems) {
  CKTable<int> t;
  Fill(t, {4, 5, 6});
  const int capacity = t.GetSize();
  t.Clear();
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_EQ(t.GetSize(), capacity);
  EXPECT_EQ(t.Find(5), -1);
  CKRangeError e = CatchRange([&] { t.Item(0); });
  EXPECT_EQ(e.code, 0x501);
  EXPECT_EQ(e.index, 0);
  EXPECT_EQ(t.At(1), 5);  // the old value stays in the storage
  // The first Add after Clear goes into slot 0 and returns the new count, 1, so End, one past the
  // last used item, is slot 1.
  EXPECT_EQ(t.Add(9), 1);
  EXPECT_EQ(t.Item(0), 9);
  EXPECT_EQ(t.End(), &t.At(0) + 1);
}

TEST(KArrayTest, AssignReusesLargeEnoughStorage) {
  CKTable<int> two(4, 3);
  Fill(two, {7, 8});
  struct Case {
    int capacity;
    int expectCapacity;
  };
  // Storage that is large enough stays (10 and 2), otherwise just the source's count is allocated
  // (1 becomes 2). The source's capacity of 4 plays no part.
  for (Case c : {Case{10, 10}, Case{1, 2}, Case{2, 2}}) {
    CKTable<int> t(c.capacity, 6);
    t.Add(1);
    t.Assign(two);
    EXPECT_EQ(t.GetSize(), c.expectCapacity);
    ASSERT_EQ(t.GetCount(), 2);
    EXPECT_EQ(t.Item(0), 7);
    EXPECT_EQ(t.Item(1), 8);
    EXPECT_EQ(t.GetGrowth(), 6);  // growth is not copied
  }
  CKTable<int> self;
  Fill(self, {1, 2, 3});
  // Source and target are one table here, so clearing or releasing the target first would lose the
  // items.
  self.Assign(self);
  EXPECT_EQ(self.GetCount(), 3);
  EXPECT_EQ(self.Item(2), 3);
}

TEST(KArrayTest, TableCopyTakesOnlyTheUsedElements) {
  CKTable<int> t(8, 5);
  for (int v : {3, 1, 4}) t.Add(v);
  CKTable<int> copy(t);
  EXPECT_EQ(copy.GetSize(), 3);
  EXPECT_EQ(copy.GetCount(), 3);
  EXPECT_EQ(copy.GetGrowth(), 5);
  EXPECT_EQ(copy.Item(2), 4);
  copy.Add(1);  // full: grows by the copied step
  EXPECT_EQ(copy.GetSize(), 8);
}

TEST(KArrayTest, PositionTableCopiesNeverShareStorage) {
  CKTable<C2DPos> t;
  t.Add(C2DPos(1, 2));
  t.Add(C2DPos(3, 4));
  CKTable<C2DPos> copied(t);
  CKTable<C2DPos> assigned;
  assigned = t;
  CKArray<C2DPos> arrayCopy;
  arrayCopy.Copy(t);
  // Each copy is written through after copying. A route that shared the block, or the elements
  // inside a position, would change what t shows below.
  copied.Item(0).Set(0, 0, 100.0f);
  assigned.Item(1).Set(0, 1, 200.0f);
  arrayCopy.At(0).Set(0, 1, 300.0f);
  EXPECT_EQ(t.Item(0).x(), 1.0f);
  EXPECT_EQ(t.Item(0).y(), 2.0f);
  EXPECT_EQ(t.Item(1).y(), 4.0f);
  EXPECT_EQ(copied.Item(0).x(), 100.0f);
  EXPECT_EQ(assigned.Item(1).y(), 200.0f);
}

TEST(KArrayTest, EqualityComparesSizesAndWholeStorage) {
  CKTable<int> small(2);
  Fill(small, {1, 2});
  CKTable<int> large(4);
  Fill(large, {1, 2});
  EXPECT_FALSE(small.IsEqual(large));  // same used items, different capacities
  EXPECT_TRUE(CKArray<int>(0).IsEqual(CKArray<int>(0)));

  CKTable<C2DPos> a;
  CKTable<C2DPos> b;
  // Both tables get the same Adds, so their capacities match and the result depends on the
  // elements alone.
  for (float v : {1.0f, -0.0f}) {
    a.Add(C2DPos(v, 2));
    b.Add(C2DPos(v == 0 ? 0.0f : v, 2));  // -0 equals +0 under float ==
  }
  EXPECT_TRUE(a.IsEqual(b));
  b.Item(1).Set(0, 1, 2.5f);
  EXPECT_FALSE(a.IsEqual(b));

  // A NaN never matches, not even itself.
  CKTable<C2DPos> nan;
  nan.Add(C2DPos(std::nanf(""), 0));
  // This also rules out a shortcut that calls a table equal to itself by address.
  EXPECT_FALSE(nan.IsEqual(nan));
  EXPECT_EQ(nan.Find(nan.Item(0)), -1);
}

TEST(KArrayTest, FindComparesPointersAndEnumsByValue) {
  enum Style { kLine, kDots, kBars };
  CKTable<Style> styles;
  for (Style s : {kDots, kBars, kDots}) styles.Add(s);
  // Find returns the first match: kDots sits at 0 and 2 and gives 0, and the doubled (5, 6) below
  // gives 1.
  EXPECT_EQ(styles.Find(kDots), 0);
  EXPECT_EQ(styles.Find(kBars), 1);
  EXPECT_EQ(styles.Find(kLine), -1);

  CKTable<C2DPos> p1, p2, p3;
  CKTable<const CKTable<C2DPos>*> series;
  series.Add(&p1);
  series.Add(&p2);
  EXPECT_EQ(series.Find(&p2), 1);
  EXPECT_EQ(series.Find(&p3), -1);  // an equal table elsewhere is another pointer
  CKTable<C2DPos> pos;
  pos.Add(C2DPos(1, 1));
  pos.Add(C2DPos(5, 6));
  pos.Add(C2DPos(5, 6));
  EXPECT_EQ(pos.Find(C2DPos(5, 6)), 1);
}

TEST(KArrayTest, CopyOntoItselfAndFromSmallerArrays) {
  CKArray<int> a(3);
  for (int i = 0; i < 3; ++i) a.At(i) = i + 1;
  // The address is kept to show that copying an array onto itself leaves its block in place.
  const int* storage = &a.At(0);
  a.Copy(a);
  EXPECT_EQ(&a.At(0), storage);
  EXPECT_EQ(a.GetSize(), 3);
  EXPECT_EQ(a.At(2), 3);

  // Copying a short array into a fuller table must not leave used items past the end
  // of the storage.
  CKTable<int> t;
  Fill(t, {1, 2, 3, 4, 5});
  CKArray<int> two(2);
  two.At(0) = 40;
  two.At(1) = 50;
  t.Copy(two);
  EXPECT_EQ(t.GetSize(), 2);
  EXPECT_EQ(t.GetCount(), 2);
  EXPECT_EQ(t.Item(1), 50);
  EXPECT_EQ(t.Add(60), 3);
  EXPECT_EQ(t.Item(2), 60);
}

TEST(KArrayTest, SetSizeKeepsLeadingElementsAndRejectsNegativeSizes) {
  CKArray<int> a(3);
  for (int i = 0; i < 3; ++i) a.At(i) = 10 * (i + 1);
  a.SetSize(5);
  EXPECT_EQ(a.GetSize(), 5);
  EXPECT_EQ(a.At(2), 30);
  EXPECT_EQ(a.At(4), 0);
  a.SetSize(1);
  EXPECT_EQ(a.At(0), 10);
  EXPECT_EQ(CatchRange([&] { a.At(1); }).code, 1);
  // The refused call must throw before it touches the old block, so size 1 and value 10 are still
  // there.
  EXPECT_EQ(CatchMemoryCode([&] { a.SetSize(-2); }), 2);
  EXPECT_EQ(a.GetSize(), 1);
  EXPECT_EQ(a.At(0), 10);

  CKTable<int> t;
  Fill(t, {1, 2, 3});
  // Shrinking below the count takes the count along, from 3 to 2; otherwise Item(2) would pass its
  // check with no storage behind it.
  t.SetSize(2);
  EXPECT_EQ(t.GetCount(), 2);
}

TEST(KArrayTest, AttachTakesOwnershipOfTheStorage) {
  CKArray<C2DPos> a(2);
  C2DPos* storage = new C2DPos[3];
  storage[2] = C2DPos(7, 8);
  // The array owns the new[] block from here on, so the test doesn't delete it. Index 2 becomes
  // valid because the size goes from 2 to 3.
  a.Attach(storage, 3);
  EXPECT_EQ(a.GetSize(), 3);
  EXPECT_EQ(&a.At(2), storage + 2);
  EXPECT_EQ(a.At(2).y(), 8.0f);
  a.Attach(new C2DPos[1], -5);  // nonsense size: an empty array, nothing read past it
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_EQ(CatchRange([&] { a.At(0); }).code, 1);

  CKTable<int> t;
  Fill(t, {1, 2, 3, 4});
  // The attached block is shorter than the old count, so the count must fall from 4 to 2.
  t.Attach(new int[2](), 2);
  EXPECT_EQ(t.GetCount(), 2);
}

TEST(KArrayTest, AddingAnOwnItemToAFullTable) {
  // The item lives in the storage that growing releases.
  CKTable<C2DPos> t;
  t.Add(C2DPos(1, 2));
  t.Add(C2DPos(3, 4));
  // The case needs a full table: with a free slot, Add would not release the storage its argument
  // refers to.
  ASSERT_EQ(t.GetCount(), t.GetSize());
  EXPECT_EQ(t.Add(t.Item(0)), 3);
  EXPECT_EQ(t.Item(2).x(), 1.0f);
  EXPECT_EQ(t.Item(2).y(), 2.0f);

  CKTable<int> n;
  Fill(n, {5});
  // Each item is the last one plus 1, giving 5 to 11, so a value lost while growing would break
  // the run from there on.
  for (int i = 0; i < 6; ++i) n.Add(n.Item(n.GetCount() - 1) + 1);
  for (int i = 0; i < n.GetCount(); ++i) EXPECT_EQ(n.Item(i), 5 + i);
}

}  // namespace
