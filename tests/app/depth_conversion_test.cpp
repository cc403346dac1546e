#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "DepthConversion.h"

namespace {

// The row conversion, in its vector steps and its tail, gives each pixel's DepthFromArgb,
// whatever the alpha, for rows of any width, and also when it writes over its own rows.
TEST(DepthConversion, RowsGiveEachPixelsDepth) {
  std::mt19937 random(7);
  for (int w : {1, 3, 4, 5, 766, 1021}) {
    SCOPED_TRACE(w);
    const int h = 9;
    std::vector<uint32_t> argb((size_t)w * h);
    for (uint32_t& p : argb) p = random();
    // Every sum of the channels, from 0 to 765, in the first row.
    for (int x = 0; x < w && x < 766; ++x) {
      const uint32_t r = (uint32_t)std::min(x, 255), g = (uint32_t)std::min(std::max(x - 255, 0), 255);
      const uint32_t b = (uint32_t)std::max(x - 510, 0);
      argb[(size_t)x] = (uint32_t)random() << 24 | r << 16 | g << 8 | b;
    }
    std::vector<DWORD> depth((size_t)w * h, 0xDEADBEEFu);
    DepthFromArgbRows(argb.data(), (ptrdiff_t)w * 4, w, h, depth.data());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        ASSERT_EQ(depth[(size_t)(h - 1 - y) * w + x], DepthFromArgb(argb[(size_t)y * w + x]))
            << x << "," << y;
      }
    }
    // In place: rows given bottom-up over the buffer itself, by a negative stride.
    std::vector<uint32_t> same(argb);
    std::reverse(same.begin(), same.end());
    for (int y = 0; y < h; ++y) std::reverse(same.begin() + (size_t)y * w, same.begin() + (size_t)(y + 1) * w);
    DepthFromArgbRows(same.data() + (size_t)(h - 1) * w, -(ptrdiff_t)w * 4, w, h, same.data());
    EXPECT_EQ(std::vector<DWORD>(same.begin(), same.end()), depth);
  }
}

}  // namespace
