/*
 * Checks MakeDefaultDepth at three levels: exact values for a 4 x 4 map, general properties of
 * larger and one-pixel-wide maps, and arguments for which it must write nothing. Expected values
 * are given by picture row, and PictureAt turns them into places in the bottom-up buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "CGPlexidoscope.h"

namespace {

// The map is indexed here by picture row (0 = top), the buffer is bottom-up.
DWORD PictureAt(const std::vector<DWORD>& buf, int w, int h, int x, int y) {
  // In a 4 x 4 map, picture pixel (1, 0) is element 3 * 4 + 1 = 13.
  return buf[(size_t)(h - 1 - y) * w + x];
}

TEST(AppDepthMap, FourByFourHoldsTheExactGreyLevels) {
  const int expected[4][4] = {
      {192, 128, 64, 127},
      {128, 64, 0, 63},
      {192, 127, 63, 127},
      {255, 192, 128, 192},
  };
  // The fill is no grey level, so a pixel left unwritten fails the comparison.
  std::vector<DWORD> buf(16, 0xDEADBEEF);
  MakeDefaultDepth(buf.data(), 4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(PictureAt(buf, 4, 4, x, y), (DWORD)expected[y][x] * 0x010101u)
          << "picture row " << y << " column " << x;
    }
  }
}

TEST(AppDepthMap, OneByOneIsTheLimitedBrightest) {
  DWORD one = 0;
  MakeDefaultDepth(&one, 1, 1);
  EXPECT_EQ(one, 255u * 0x010101u);
}

TEST(AppDepthMap, EveryPixelIsGreyAndTheShapeIsABowl) {
  struct Size {
    int w, h;
  };
  for (Size s : {Size{960, 640}, Size{37, 23}, Size{1, 300}, Size{300, 1}}) {
    // The fill has its top byte set, so an unwritten pixel fails the first assertion below.
    std::vector<DWORD> buf((size_t)s.w * s.h, 0xFFFFFFFF);
    MakeDefaultDepth(buf.data(), s.w, s.h);
    DWORD darkest = 255, brightest = 0;
    for (DWORD px : buf) {
      ASSERT_EQ(px & 0xFF000000u, 0u);
      ASSERT_EQ(px, (px & 0xFF) * 0x010101u);
      darkest = std::min(darkest, px & 0xFF);
      brightest = std::max(brightest, px & 0xFF);
    }
    // The left end of the bottom row is the brightest pixel of every map.
    EXPECT_EQ(buf[0] & 0xFF, brightest) << s.w << "x" << s.h;
    // With a height of 1 the centre row would be 1 / 2 - 1 = -1, which PictureAt would turn into
    // an index past the end of the buffer.
    if (s.w >= 4 && s.h >= 4) {
      EXPECT_EQ(brightest, 255u);
      // Dark in the middle, bright towards the corners.
      const DWORD centre = PictureAt(buf, s.w, s.h, s.w / 2, s.h / 2 - 1) & 0xFF;
      EXPECT_LE(centre, darkest + 2);
      EXPECT_GE(PictureAt(buf, s.w, s.h, 0, 0) & 0xFF, 200u);
      EXPECT_GE(PictureAt(buf, s.w, s.h, s.w - 1, s.h - 1) & 0xFF, 200u);
    }
  }
}

TEST(AppDepthMap, NullOrEmptyBufferIsLeftAlone) {
  // Stands in for a buffer in the zero-width and negative-height calls; a single write would
  // change it.
  DWORD sentinel = 0x12345678;
  MakeDefaultDepth(nullptr, 4, 4);
  MakeDefaultDepth(&sentinel, 0, 1);
  MakeDefaultDepth(&sentinel, 1, -3);
  EXPECT_EQ(sentinel, 0x12345678u);
}

}  // namespace
