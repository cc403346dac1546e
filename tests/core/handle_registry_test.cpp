#include "core/handle_registry.h"

#include <gtest/gtest.h>

namespace {

using plx::HandleKind;
using plx::HandleRegistry;

TEST(HandleRegistry, StaleAndWrongKindHandlesAreNotFound) {
  HandleRegistry reg;
  void* h = reg.add(HandleKind::File, std::make_shared<int>(7));
  ASSERT_NE(h, nullptr);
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

}  // namespace
