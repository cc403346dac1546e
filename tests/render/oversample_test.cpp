// plexidoscope-render --oversample run on a staircase of depth planes: every plane's dots
// look alike before the eyes fuse anything, and the copies still sit at their sub-pixel
// separations.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "pictures.h"
#include "test_png.h"

namespace {

using namespace clitest;

constexpr int kPlanes = 8;
constexpr int kPlaneWidth = 160;
constexpr int kWidth = kPlanes * kPlaneWidth;
constexpr int kHeight = 240;
constexpr int kPeriod = 100;
constexpr int kDepthDiv = 4;

// The depth level of each column: plane 0 (depth 0, the far plane) to plane 7 (255), rising
// to the right, or falling (far plane at the right) when `falling`.
std::vector<int> StaircaseLevels(bool falling) {
  std::vector<int> levels(kWidth);
  for (int x = 0; x < kWidth; ++x) {
    const int plane = (falling ? kWidth - 1 - x : x) / kPlaneWidth;
    levels[x] = (plane * 255 + (kPlanes - 1) / 2) / (kPlanes - 1);
  }
  return levels;
}

int PlaneOf(int x, bool falling) {
  return (falling ? kWidth - 1 - x : x) / kPlaneWidth;
}

// The copy rule at n times the width, for a row of depth levels: for each wide pixel, the
// wide position of the fresh dot it repeats and the number of copies between them. The far
// plane repeats every n x period wide pixels; a shift of k moves a copy k wide pixels
// nearer; where the shift falls, fresh dots fill in.
struct WideRow {
  std::vector<long> origin;
  std::vector<int> hops;
};

// The separation of depth level v at n times the width, in wide pixels.
long Separation(int v, int n) {
  const long S = (long)kPeriod * n;
  return S - ((v * S) >> 8) / kDepthDiv;
}

WideRow WideOrigins(const std::vector<int>& levels, int n) {
  const long S = (long)kPeriod * n;
  auto shift = [S, n](int v) { return S - Separation(v, n); };
  const long wide = (long)levels.size() * n;
  WideRow row;
  row.origin.resize(wide);
  row.hops.resize(wide);
  long limit = shift(levels[0]);
  for (long x = 0; x < wide; ++x) {
    const long k = shift(levels[x / n]);
    bool fresh;
    if (limit > k) {
      --limit;
      fresh = true;
    } else {
      limit = k;
      fresh = x < S - k;
    }
    row.origin[x] = fresh ? x : row.origin[x - (S - k)];
    row.hops[x] = fresh ? 0 : row.hops[x - (S - k)] + 1;
  }
  return row;
}

class Oversample : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    for (bool falling : {false, true}) {
      const std::vector<int> levels = StaircaseLevels(falling);
      testpng::WriteFile(P(falling ? "down.png" : "up.png"),
                         testpng::Encode(kWidth, kHeight, [&levels](int x, int) {
                           return 0xFF000000u | (uint32_t)levels[x] * 0x010101u;
                         }));
    }
  }

  // Runs the program with `args` and reads back the PPM it writes; empty on failure.
  Image RenderPpm(const std::string& args) {
    const std::string out = P("out.ppm");
    const Outcome r = Render(args + " -o " + Quote(out));
    Image img;
    EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
    if (r.status == 0) {
      EXPECT_TRUE(ParseNetpbm(Slurp(out), &img) && img.form == "P6") << args;
    }
    fs::remove(out);
    return img;
  }
};

struct Stats {
  double mean = 0, sd = 0;
};

// The mean and standard deviation of every channel value of each plane's pixels.
std::vector<Stats> PlaneStats(const Image& img) {
  std::vector<double> sum(kPlanes, 0), squares(kPlanes, 0), count(kPlanes, 0);
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      const int plane = PlaneOf(x, false);
      for (int s = 0; s <= 16; s += 8) {
        const double v = (img.at(x, y) >> s) & 0xFF;
        sum[plane] += v;
        squares[plane] += v * v;
        count[plane] += 1;
      }
    }
  }
  std::vector<Stats> stats(kPlanes);
  for (int i = 0; i < kPlanes; ++i) {
    stats[i].mean = sum[i] / count[i];
    stats[i].sd = std::sqrt(squares[i] / count[i] - stats[i].mean * stats[i].mean);
  }
  return stats;
}

// Every plane's dots have the far plane's brightness and contrast within 3 %, and keep
// their kind's levels: grey, two levels, or one of the 256 colours of the seed.
TEST_F(Oversample, EveryPlaneHasTheFarPlanesDots) {
  const char* kinds[] = {"grey", "bw", "colour"};
  for (int n = 2; n <= 8; ++n) {
    for (const char* kind : kinds) {
      SCOPED_TRACE(testing::Message() << "--oversample " << n << " --dots " << kind);
      const Image img = RenderPpm("--seed 5 --oversample " + std::to_string(n) + " --dots " + kind +
                                  " " + Quote(P("up.png")));
      ASSERT_EQ(img.w, kWidth);
      ASSERT_EQ(img.h, kHeight);
      const std::vector<Stats> stats = PlaneStats(img);
      ASSERT_GT(stats[0].sd, 60.0);
      for (int i = 1; i < kPlanes; ++i) {
        SCOPED_TRACE(testing::Message() << "plane " << i);
        EXPECT_NEAR(stats[i].mean, stats[0].mean, 0.03 * stats[0].mean);
        EXPECT_NEAR(stats[i].sd, stats[0].sd, 0.03 * stats[0].sd);
      }
      const std::set<uint32_t> colours(img.px.begin(), img.px.end());
      if (std::string(kind) == "grey") {
        for (uint32_t p : colours) ASSERT_EQ(p, (p & 0xFF) * 0x010101u);
      } else if (std::string(kind) == "bw") {
        EXPECT_EQ(colours, (std::set<uint32_t>{0, 0xFFFFFF}));
      } else {
        EXPECT_LE(colours.size(), 256u);
        EXPECT_GT(colours.size(), 200u);
      }
    }
  }
}

// Through a texture whose every column has a colour of its own, each pixel tells the
// column of the fresh dot it repeats. Every row must be the copy rule at N times the width
// read at one sub-pixel phase for the whole row. And over the rows the phases must spread,
// so that where a pixel is the copy of a fresh dot, it repeats it on average at the
// sub-pixel separation, within 1/(2N) pixel, on every plane.
TEST_F(Oversample, CopiesRepeatFromTheirSubPixelSourcePositions) {
  auto colourOf = [](int column) { return 0x100000u + (uint32_t)column; };
  testpng::WriteFile(P("columns.png"), testpng::Encode(kWidth, 1, [&](int x, int) {
                       return 0xFF000000u | colourOf(x);
                     }));
  for (bool falling : {false, true}) {
    const std::vector<int> levels = StaircaseLevels(falling);
    for (int n = 2; n <= 8; ++n) {
      SCOPED_TRACE(testing::Message() << (falling ? "falling" : "rising") << " --oversample " << n);
      const Image img =
          RenderPpm("--oversample " + std::to_string(n) + " --texture " + Quote(P("columns.png")) +
                    " " + Quote(P(falling ? "down.png" : "up.png")));
      ASSERT_EQ(img.w, kWidth);
      ASSERT_EQ(img.h, kHeight);
      const WideRow model = WideOrigins(levels, n);
      // For each phase, the column each pixel's fresh dot comes from.
      std::vector<std::vector<long>> expected(n, std::vector<long>(kWidth));
      for (int k = 0; k < n; ++k)
        for (int x = 0; x < kWidth; ++x) expected[k][x] = model.origin[(size_t)x * n + k] / n;
      // The pixels one copy from a fresh dot whichever the phase.
      std::vector<bool> oneCopy(kWidth, true);
      for (int x = 0; x < kWidth; ++x)
        for (int k = 0; k < n; ++k) oneCopy[x] = oneCopy[x] && model.hops[(size_t)x * n + k] == 1;
      std::vector<double> seen(kPlanes, 0), want(kPlanes, 0), count(kPlanes, 0);
      std::vector<long> source(kWidth);
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) source[x] = (long)img.at(x, y) - (long)colourOf(0);
        bool matched = false;
        for (int k = 0; k < n && !matched; ++k) matched = source == expected[k];
        ASSERT_TRUE(matched) << "row " << y << " is the copy rule at no phase";
        for (int x = 0; x < kWidth; ++x) {
          if (!oneCopy[x]) continue;
          const int plane = PlaneOf(x, falling);
          seen[plane] += x - source[x];
          want[plane] += (double)Separation(levels[x], n) / n;
          count[plane] += 1;
        }
      }
      for (int i = 0; i < kPlanes; ++i) {
        SCOPED_TRACE(testing::Message() << "plane " << i);
        // Falling steps start each plane with fresh dots; rising ones only the first two.
        if (count[i] == 0 && !falling && i >= 2) continue;
        ASSERT_GT(count[i], 0);
        EXPECT_NEAR(seen[i] / count[i], want[i] / count[i], 0.5 / n);
      }
    }
  }
}

}  // namespace
