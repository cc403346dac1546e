// The renderer's own pass against the engine's, and the depth conversion it reads through.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "CGPlexidoscope.h"
#include "generator.h"
#include "pass.h"
#include "win32/crt.h"
#include "win32/kernel.h"

namespace {

// At scale 1 with dots drawn as the engine draws them, the renderer's pass is the engine's.
TEST(RendererPass, AtScaleOneWithTheEnginesDrawsItIsTheEnginesPass) {
  struct Case {
    int w, h, period, div;
    bool invert;
  } cases[] = {{300, 20, 100, 4, false}, {300, 20, 100, 4, true}, {97, 9, 31, 1, false},
               {50, 5, 100, 4, false}, {400, 7, 8, 64, true}};
  std::mt19937 random(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " p" << c.period << " d" << c.div);
    std::vector<DWORD> depth((size_t)c.w * c.h);
    // Steps and slopes, so that the shift both rises and falls.
    for (int r = 0; r < c.h; ++r)
      for (int x = 0; x < c.w; ++x)
        depth[(size_t)r * c.w + x] = (DWORD)((x / 37 % 2 ? 255 - x % 256 : (random() & 0xFF))) * 0x010101u;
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
    render::RenderScaledPass(depth.data(), c.w, c.h, params,
                             [](int, int) { return ((DWORD)rand() & 0xFFu) * 0x010101u; },
                             ours.data());
    EXPECT_EQ(ours, engine);
  }
}

// Oversampled, a separation falls between whole pixels: for a constant depth the wide
// pass repeats every sepWide wide pixels, so the picture repeats only after the first whole
// number of pixels that is a multiple of it, and not at the separation rounded.
TEST(RendererPass, OversampledSeparationFallsBetweenPixels) {
  struct Case {
    int scale, sepWide;
  } cases[] = {{2, 200 - 25}, {3, 300 - 37}, {8, 800 - 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    const int w = 720, h = 1;
    std::vector<DWORD> depth((size_t)w * h, 128u * 0x010101u);
    std::vector<DWORD> out((size_t)w * h);
    render::PassParams params;
    params.scale = c.scale;
    unsigned n = 0;
    render::RenderScaledPass(depth.data(), w, h, params,
                             [&n](int, int) { return (DWORD)((++n * 2654435761u) >> 8) & 0xFFFFFFu; },
                             out.data());
    const int whole = c.sepWide / std::gcd(c.sepWide, c.scale);
    ASSERT_LT(whole, w);
    int equal = 0, nearEqual = 0;
    const int rounded = (c.sepWide + c.scale / 2) / c.scale;
    for (int x = whole; x < w; ++x) equal += out[x] == out[x - whole];
    for (int x = rounded + 1; x < w; ++x) nearEqual += out[x] == out[x - rounded];
    EXPECT_EQ(equal, w - whole);
    EXPECT_LT(nearEqual, (w - rounded) / 2);
  }
}

}  // namespace
