// The renderer's own pass against the engine's, and the depth conversion it reads through.
#include "pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "CGPlexidoscope.h"
#include "generator.h"
#include "win32/crt.h"
#include "win32/kernel.h"
#include "win32/testing.h"
#include "draw.h"
#include "image_io.h"
#include "test_png.h"
#include "win32/gdiplus.h"

namespace {

// At scale 1 with dots drawn as the engine draws them, the renderer's pass is the engine's.
TEST(RendererPass, AtScaleOneWithTheEnginesDrawsItIsTheEnginesPass) {
  struct Case {
    int w, h, period, div;
    bool invert;
  } cases[] = {{300, 20, 100, 4, false},
               {300, 20, 100, 4, true},
               {97, 9, 31, 1, false},
               {50, 5, 100, 4, false},
               {400, 7, 8, 64, true}};
  std::mt19937 random(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " p" << c.period << " d" << c.div);
    std::vector<DWORD> depth((size_t)c.w * c.h);
    // Steps and slopes, so that the shift both rises and falls.
    for (int r = 0; r < c.h; ++r)
      for (int x = 0; x < c.w; ++x)
        depth[(size_t)r * c.w + x] =
            (DWORD)((x / 37 % 2 ? 255 - x % 256 : (random() & 0xFF))) * 0x010101u;
    CGPlexidoscope state;
    state.pDepth = depth.data();
    state.period = c.period;
    state.depth_div = c.div;
    state.invert = c.invert;
    std::vector<DWORD> engine((size_t)c.w * c.h), ours((size_t)c.w * c.h);
    render::SeedEngineGenerator(42);
    RenderStereogram(&state, engine.data(), c.w, c.h);
    state.pDepth = nullptr;
    render::SeedEngineGenerator(42);
    render::PassParams params;
    params.period = c.period;
    params.depthDiv = c.div;
    params.invert = c.invert;
    render::RenderScaledPass(
        depth.data(), c.w, c.h, params,
        [](int, int) { return ((DWORD)rand() & 0xFFu) * 0x010101u; }, ours.data());
    EXPECT_EQ(ours, engine);
  }
}

// Whatever a scale does with its wide pixels, one colour in gives that colour out, in every
// pixel, on every depth.
TEST(RendererPass, AConstantDotSourceGivesItsColourAtEveryScale) {
  const int w = 211, h = 13;
  std::vector<DWORD> depth((size_t)w * h);
  for (size_t i = 0; i < depth.size(); ++i) depth[i] = (DWORD)((i * 37) % 256) * 0x010101u;
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    render::PassParams params;
    params.scale = n;
    std::vector<DWORD> out(depth.size(), 0);
    render::RenderScaledPass(depth.data(), w, h, params, [](int, int) { return 0x3A7FC4u; },
                             out.data());
    EXPECT_EQ(std::count(out.begin(), out.end(), 0x3A7FC4u), (long)out.size());
  }
}

// A picture drawn in bands of rows, each from the state that CountFreshDots and
// AdvanceGenerator say the rows before it leave, is the whole pass's picture and ends in
// its state.
TEST(EnginePassInBands, EachBandStartsWhereTheRowsBeforeLeaveTheGenerator) {
  struct Case {
    int w, h, period, div;
    bool invert;
  } cases[] = {{300, 40, 100, 4, false}, {301, 37, 100, 4, true}, {97, 29, 31, 2, false},
               {64, 12, 8, 64, true},    {50, 9, 0, 4, false}};
  std::mt19937 random(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " p" << c.period << " d" << c.div);
    std::vector<DWORD> depth((size_t)c.w * c.h);
    for (DWORD& d : depth) d = (DWORD)(random() & 0xFF) * 0x010101u;
    CGPlexidoscope state;
    state.pDepth = depth.data();
    state.period = c.period;
    state.depth_div = c.div;
    state.invert = c.invert;
    const uint32_t seed = 9001;
    std::vector<DWORD> whole((size_t)c.w * c.h), banded(whole.size(), 0xDEADu);
    const uint32_t end = RenderStereogramFrom(&state, whole.data(), c.w, c.h, seed);
    std::vector<uint32_t> fresh((size_t)c.h);
    CountFreshDots(&state, c.w, 0, c.h, fresh.data());
    // Bands of uneven heights, drawn last first: none depends on another's output.
    const int cuts[] = {0, 1, c.h / 3, c.h / 3 + 5, c.h};
    uint32_t after = seed;
    for (int b = 3; b >= 0; --b) {
      uint64_t before = 0;
      for (int r = 0; r < cuts[b]; ++r) before += fresh[(size_t)r];
      const uint32_t s = RenderStereogramRows(&state, banded.data(), c.w, cuts[b],
                                              cuts[b + 1] - cuts[b], AdvanceGenerator(seed, before));
      if (b == 3) after = s;
    }
    state.pDepth = nullptr;
    EXPECT_EQ(banded, whole);
    EXPECT_EQ(after, end);
  }
  // The jump is as many single steps.
  uint32_t stepped = 12345;
  for (uint64_t n = 0; n < 3000; ++n) {
    ASSERT_EQ(AdvanceGenerator(12345, n), stepped) << n;
    stepped = _rand_next_state(stepped);
  }
}

// Oversampled over a constant depth, the wide pass repeats every sepWide wide pixels, so
// wide pixel x shows the fresh dot at x mod sepWide. Each output pixel must be the whole
// fresh dot of that position's column, read at one phase for the whole row; fresh dots are
// asked for once per column, in scan order; and over the rows a pixel one copy from its
// fresh dot repeats it, on average, at the sub-pixel separation sepWide / N.
TEST(RendererPass, OversampledPixelsAreTheFreshDotsAtTheirSourcePositions) {
  struct Case {
    int scale, sepWide;
  } cases[] = {{2, 200 - 25}, {3, 300 - 37}, {5, 500 - 62}, {8, 800 - 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    const int w = 720, h = 64, n = c.scale;
    std::vector<DWORD> depth((size_t)w * h, 128u * 0x010101u);
    std::vector<DWORD> out((size_t)w * h);
    render::PassParams params;
    params.scale = n;
    auto id = [](int row, int column) { return (DWORD)((row << 12) | column) + 1; };
    std::vector<std::pair<int, int>> asked;
    render::RenderScaledPass(
        depth.data(), w, h, params,
        [&](int row, int column) {
          asked.emplace_back(row, column);
          return id(row, column);
        },
        out.data());
    const int freshColumns = (c.sepWide + n - 1) / n;
    std::vector<std::pair<int, int>> scan;
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < freshColumns; ++x) scan.emplace_back(r, x);
    EXPECT_EQ(asked, scan);
    double distance = 0, count = 0;
    for (int r = 0; r < h; ++r) {
      const DWORD* row = out.data() + (size_t)r * w;
      int phase = -1;
      for (int k = 0; k < n && phase < 0; ++k) {
        bool all = true;
        for (int x = 0; x < w && all; ++x) all = row[x] == id(r, (x * n + k) % c.sepWide / n);
        if (all) phase = k;
      }
      ASSERT_GE(phase, 0) << "row " << r;
      for (int x = 0; x < w; ++x) {
        if (x * n < c.sepWide || x * n + n - 1 >= 2 * c.sepWide) continue;
        distance += x - (int)((row[x] - 1) & 0xFFFu);
        count += 1;
      }
    }
    ASSERT_GT(count, 0);
    EXPECT_NEAR(distance / count, (double)c.sepWide / n, 0.5 / n);
  }
}

// Decoding and encoding release every bitmap they make: the image layer's handle table
// keeps a forgotten one reachable, where no leak checker sees it.
TEST(RendererImages, EveryBitmapIsReleased) {
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
  const std::vector<uint8_t> file = testpng::Encode(300, 200, [](int x, int y) {
    return 0xFF000000u | (uint32_t)((x + y) & 0xFF) * 0x010101u;
  });
  const long before = PlxLiveObjects("Other");
  ASSERT_GE(before, 0);
  render::DepthMap depth;
  render::Pattern pattern;
  render::Picture picture;
  std::string reason, encoded;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(render::DecodeDepth(std::string(file.begin(), file.end()), &depth, &reason, 2))
        << reason;
    ASSERT_TRUE(render::DecodePattern(std::string(file.begin(), file.end()), &pattern, &reason));
    EXPECT_FALSE(render::DecodeDepth("not a picture", &depth, &reason));
    render::DrawOptions options;
    render::DrawStereogram(depth, options, nullptr, &picture);
    ASSERT_TRUE(render::EncodePng(picture, &encoded, &reason)) << reason;
  }
  EXPECT_EQ(PlxLiveObjects("Other"), before);
  Gdiplus::GdiplusShutdown(token);
}

}  // namespace
