/*
 * Pins down how handle values are given out and looked up, and how the live counts follow them.
 * Each test builds its own registries, adds payloads under a kind, and finds or removes them by
 * value and kind together. The counts are shared by all registries, so tests compare with a
 * reading taken beforehand, not with a fixed number.
 */
#include "core/handle_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "win32/testing.h"

namespace {

using plx::HandleKind;
using plx::HandleRegistry;

TEST(HandleRegistry, StaleAndWrongKindHandlesAreNotFound) {
  HandleRegistry reg;
  void* h = reg.add(HandleKind::File, std::make_shared<int>(7));
  ASSERT_NE(h, nullptr);
  // Win32 functions report failure as null or as INVALID_HANDLE_VALUE, which is -1, so a real
  // handle must equal neither.
  ASSERT_NE(h, reinterpret_cast<void*>(-1));
  EXPECT_EQ(*reg.find_as<int>(h, HandleKind::File), 7);
  EXPECT_EQ(reg.find(h, HandleKind::Thread), nullptr);
  EXPECT_FALSE(reg.remove(h, HandleKind::Thread));
  EXPECT_TRUE(reg.remove(h, HandleKind::File));
  EXPECT_EQ(reg.find(h, HandleKind::File), nullptr);
  void* h2 = reg.add(HandleKind::File, std::make_shared<int>(8));
  EXPECT_NE(h2, h) << "values are never reused";
  EXPECT_EQ(reg.find(h, HandleKind::File), nullptr);
}

TEST(HandleRegistry, TwoRegistriesNeverShareAValue) {
  HandleRegistry a, b;
  void* ha = a.add(HandleKind::GdiPen, std::make_shared<int>(1));
  void* hb = b.add(HandleKind::GdiPen, std::make_shared<int>(2));
  EXPECT_NE(ha, hb);
  EXPECT_EQ(b.find(ha, HandleKind::GdiPen), nullptr);
}

// The count of live handles follows every add and remove of every registry, per kind, and a
// registry that goes takes its handles out of the count.
TEST(LiveObjects, EachKindCountsItsLiveHandles) {
  const long pens = PlxLiveObjects("GdiPen"), events = PlxLiveObjects("Event");
  {
    HandleRegistry a, b;
    void* p1 = a.add(HandleKind::GdiPen, std::make_shared<int>(1));
    b.add(HandleKind::GdiPen, std::make_shared<int>(2));
    void* e = b.add(HandleKind::Event, std::make_shared<int>(3));
    EXPECT_EQ(PlxLiveObjects("GdiPen"), pens + 2);
    EXPECT_EQ(PlxLiveObjects("Event"), events + 1);
    // A remove under the wrong kind and a second remove of the same value must both fail without
    // lowering the count: pens + 2 drops once, to pens + 1.
    EXPECT_FALSE(a.remove(p1, HandleKind::GdiBrush));
    EXPECT_TRUE(a.remove(p1, HandleKind::GdiPen));
    EXPECT_FALSE(a.remove(p1, HandleKind::GdiPen));
    EXPECT_EQ(PlxLiveObjects("GdiPen"), pens + 1);
    EXPECT_TRUE(b.remove(e, HandleKind::Event));
    EXPECT_EQ(PlxLiveObjects("Event"), events);
  }
  EXPECT_EQ(PlxLiveObjects("GdiPen"), pens);
  EXPECT_EQ(PlxLiveObjects("Unknown"), -1);
  EXPECT_EQ(PlxLiveObjects(nullptr), -1);
}

// Every kind has its name, in the enumeration's order, and each name counts that kind.
TEST(LiveObjects, EveryKindIsNamedOnce) {
  std::vector<std::string> names;
  for (int i = 0; PlxObjectKind(i) != nullptr; ++i) names.push_back(PlxObjectKind(i));
  ASSERT_EQ(names.size(), static_cast<size_t>(plx::kLastHandleKind));
  EXPECT_EQ(names.front(), "File");
  EXPECT_EQ(names.back(), "Other");
  EXPECT_EQ(PlxObjectKind(-1), nullptr);
  for (size_t i = 0; i < names.size(); ++i) {
    // Kind values start at 1, so name index 0 belongs to kind 1. The registry is built inside the
    // loop, so its handle is gone again before the next kind's turn.
    const auto kind = static_cast<HandleKind>(i + 1);
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(std::count(names.begin(), names.end(), names[i]), 1);
    HandleRegistry reg;
    const long before = PlxLiveObjects(names[i].c_str());
    reg.add(kind, std::make_shared<int>(0));
    EXPECT_EQ(PlxLiveObjects(names[i].c_str()), before + 1);
  }
}

}  // namespace
