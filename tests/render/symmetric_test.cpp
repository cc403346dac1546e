// The symmetric pass held to the published algorithm, worked out here on its own terms: the
// visibility test in real numbers, the separations from their formula, and the chains as
// the union of the links of the points that both eyes see.
#include "symmetric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "CGPlexidoscope.h"
#include "draw.h"
#include "geometry.h"

namespace {

using render::DotSource;
using render::Geometry;
using render::Kernels;
using render::Start;

// The geometry of E dots and depth of field mu, at `scale` wide pixels a dot.
Geometry GeometryOf(double eyes, double mu, int scale = 1) {
  Geometry g;
  g.scale = scale;
  g.eyes = eyes;
  g.depthOfField = mu;
  for (int d = 0; d < 256; ++d) {
    g.level[d] = d;
    const double z = d / 255.0;
    g.separation[d] = (int)std::floor(scale * (1 - mu * z) * eyes / (2 - mu * z) + 0.5);
  }
  return g;
}

enum class Seen { kBoth, kHidden, kTie };

// The test of the paper for column x of a row of levels, in real numbers: hidden when for
// some t = 1, 2, ... while zt = z + 2 (2 - mu z) t / (mu E) stays below 1, the depth at x - t
// or x + t reaches zt. A depth within a hair of zt is a tie, which fixed point may take
// either way.
Seen PapersTest(const std::vector<int>& levels, int x, double eyes, double mu) {
  const int w = (int)levels.size();
  const double z = levels[x] / 255.0;
  bool tie = false;
  for (int t = 1; x - t >= 0 || x + t < w; ++t) {
    const double zt = z + 2 * (2 - mu * z) * t / (mu * eyes);
    if (zt > 1 + 1e-9) break;
    const bool last = zt >= 1 - 1e-9;  // a hair from 1: tested or not, but for ties
    for (int q : {x - t, x + t}) {
      if (q < 0 || q >= w) continue;
      const double zq = levels[q] / 255.0;
      if (std::fabs(zq - zt) < 1e-6) {
        tie = true;
      } else if (zq > zt && !last) {
        return Seen::kHidden;
      }
    }
    if (last) break;
  }
  return tie ? Seen::kTie : Seen::kBoth;
}

// Rows of depth with what a scene has: flat planes, sharp steps up and down, slopes,
// single spikes, and noise.
std::vector<std::vector<int>> SceneRows(int w, std::mt19937* random) {
  std::vector<std::vector<int>> rows;
  auto add = [&](auto level) {
    std::vector<int> row(w);
    for (int x = 0; x < w; ++x) row[x] = std::min(255, std::max(0, (int)level(x)));
    rows.push_back(row);
  };
  add([](int) { return 0; });
  add([](int) { return 255; });
  add([w](int x) { return x > w / 3 && x < 2 * w / 3 ? 230 : 0; });
  add([w](int x) { return x > w / 2 ? 40 : 200; });
  add([w](int x) { return 255.0 * x / w; });
  add([w](int x) { return 128 + 127 * std::sin(x * 0.05); });
  add([w](int x) { return x % 97 == 40 ? 255 : 10; });
  for (int k = 0; k < 6; ++k) {
    // Random steps: plateaus of random width and level.
    std::vector<int> row(w);
    int level = 0;
    for (int x = 0; x < w; ++x) {
      if ((*random)() % 23 == 0) level = (int)((*random)() % 256);
      row[x] = level;
    }
    rows.push_back(row);
  }
  add([random](int) { return (*random)() % 256; });
  return rows;
}

std::vector<uint8_t> Bytes(const std::vector<int>& levels) {
  return std::vector<uint8_t>(levels.begin(), levels.end());
}

// Geometries from the defaults (E 240, mu 1/3) to a deep one and a print's.
const struct {
  double eyes, mu;
} kGeometries[] = {{240, 1.0 / 3}, {240, 0.7}, {160, 0.25}, {750, 1.0 / 3}, {64, 0.9}};

TEST(SymmetricVisibility, IsThePapersTest) {
  std::mt19937 random(11);
  int hidden = 0, ties = 0, checked = 0;
  for (const auto& geometry : kGeometries) {
    const Geometry g = GeometryOf(geometry.eyes, geometry.mu);
    const render::VisibilityTest test = render::VisibilityTestOf(g);
    for (int w : {1, 2, 7, 8, 9, 15, 16, 17, 300, 1003}) {
      for (const std::vector<int>& levels : SceneRows(w, &random)) {
        SCOPED_TRACE(testing::Message()
                     << "E " << geometry.eyes << " mu " << geometry.mu << " width " << w);
        const std::vector<uint8_t> bytes = Bytes(levels);
        std::vector<uint8_t> byLoop(w), plain(w), fastest(w);
        std::vector<int32_t> work;
        render::VisibleColumnsByLoop(bytes.data(), w, test, byLoop.data());
        render::VisibleColumns(bytes.data(), w, test, plain.data(), &work, Kernels::kPlain);
        render::VisibleColumns(bytes.data(), w, test, fastest.data(), &work, Kernels::kFastest);
        for (int x = 0; x < w; ++x) {
          ASSERT_EQ(plain[x], byLoop[x]) << x;
          ASSERT_EQ(fastest[x], byLoop[x]) << x;
          const Seen seen = PapersTest(levels, x, geometry.eyes, geometry.mu);
          if (seen == Seen::kTie) {
            ++ties;
            continue;
          }
          ++checked;
          hidden += seen == Seen::kHidden;
          ASSERT_EQ(byLoop[x], seen == Seen::kBoth ? 1 : 0) << x;
        }
      }
    }
  }
  // The rows hide a good part of their columns, and ties are rare.
  EXPECT_GT(hidden, checked / 20);
  EXPECT_LT(ties, checked / 100);
}

// A tiny union-find for the reference chains.
struct Components {
  std::vector<int> parent;
  explicit Components(int n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  int Find(int x) { return parent[x] == x ? x : parent[x] = Find(parent[x]); }
  void Join(int a, int b) { parent[Find(a)] = Find(b); }
};

// One dot a pixel, so that a pixel's colour names the pixel whose dot it shows.
DWORD IdOf(int row, int column) {
  return ((DWORD)row << 14 | (DWORD)column) + 1;
}

// A w x rows depth map (engine layout) whose every row is `levels`.
std::vector<DWORD> DepthOfRows(const std::vector<int>& levels, int rows) {
  std::vector<DWORD> depth;
  for (int r = 0; r < rows; ++r)
    for (int level : levels) depth.push_back((DWORD)level * 0x010101u);
  return depth;
}

// The picture's wide pixels share a dot exactly when the links of the points both eyes see
// join them: each such point x with separation s (in wide pixels) joins, from each of its
// wide pixels X, X - s/2 and X - s/2 + s (s/2 rounded down on even rows and up on odd ones),
// and a hidden point joins nothing. Each group shows the dot of its pixel nearest where the
// pattern starts, the middle or the left edge, and an output pixel is the wide pixel at its
// row's phase. So for every scale, start and kind of kernels.
TEST(SymmetricPass, PixelsShareADotExactlyWhereVisiblePointsLinkThem) {
  std::mt19937 random(5);
  int rowsChecked = 0, hiddenPoints = 0, links = 0;
  for (const auto& geometry : kGeometries) {
    const int w = 900;
    for (const std::vector<int>& levels : SceneRows(w, &random)) {
      bool tie = false;
      std::vector<Seen> seen(w);
      for (int x = 0; x < w; ++x) {
        seen[x] = PapersTest(levels, x, geometry.eyes, geometry.mu);
        tie = tie || seen[x] == Seen::kTie;
      }
      if (tie) continue;
      const int rows = 2;  // an even and an odd row
      const std::vector<DWORD> depth = DepthOfRows(levels, rows);
      for (int scale : {1, 2, 3}) {
        const Geometry g = GeometryOf(geometry.eyes, geometry.mu, scale);
        const int wide = w * scale;
        for (Start start : {Start::kDefault, Start::kLeft}) {
          for (Kernels kernels : {Kernels::kPlain, Kernels::kFastest}) {
            std::vector<DWORD> out(depth.size());
            render::RenderSymmetricPass(depth.data(), w, rows, g, start, IdOf, out.data(), kernels);
            for (int r = 0; r < rows; ++r) {
              SCOPED_TRACE(testing::Message()
                           << "E " << geometry.eyes << " mu " << geometry.mu << " row " << r
                           << " scale " << scale << (start == Start::kLeft ? " left" : "")
                           << (kernels == Kernels::kPlain ? " plain" : ""));
              Components parts(wide);
              for (int x = 0; x < w; ++x) {
                if (seen[x] != Seen::kBoth) {
                  ++hiddenPoints;
                  continue;
                }
                const double z = levels[x] / 255.0;
                const int s = (int)std::floor(
                    scale * (1 - geometry.mu * z) * geometry.eyes / (2 - geometry.mu * z) + 0.5);
                for (int X = x * scale; X < (x + 1) * scale; ++X) {
                  const int left = X - (r % 2 == 0 ? s / 2 : (s + 1) / 2), right = left + s;
                  if (left < 0 || right >= wide) continue;
                  parts.Join(left, right);
                  ++links;
                }
              }
              // Each group's representative, its pixel nearest the start, and every pixel's
              // dot from it. From the middle column's first wide pixel c the pixels take
              // turns outwards: c, c - 1, c + 1, c - 2, ...
              auto rank = [&](int x) {
                const int c = w / 2 * scale;
                return start == Start::kLeft ? x : x >= c ? 2 * (x - c) : 2 * (c - x) - 1;
              };
              std::map<int, int> representative;
              for (int x = 0; x < wide; ++x) {
                auto it = representative.emplace(parts.Find(x), x).first;
                if (rank(x) < rank(it->second)) it->second = x;
              }
              const DWORD* o = out.data() + (size_t)r * w;
              const int phase = render::RowPhase(r, scale);
              for (int x = 0; x < w; ++x) {
                const int shown = representative[parts.Find(x * scale + phase)];
                ASSERT_EQ(o[x], IdOf(r, shown / scale)) << x;
              }
              ++rowsChecked;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(rowsChecked, 1000);
  EXPECT_GT(hiddenPoints, 10000);
  EXPECT_GT(links, 1000000);
}

// Whatever the scale and the start, the pass's eight-pixel steps give the plain loops'
// picture.
TEST(SymmetricPass, WideKernelsGiveThePlainPicture) {
  if (!render::HaveWideKernels()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 random(8);
  const int w = 517, h = 24;
  std::vector<DWORD> builtin((size_t)w * h);
  MakeDefaultDepth(builtin.data(), w, h);
  std::vector<std::vector<DWORD>> depths = {builtin};
  for (const std::vector<int>& levels : SceneRows(w, &random))
    depths.push_back(DepthOfRows(levels, h));
  for (int scale : {1, 2, 3}) {
    for (const auto& geometry : kGeometries) {
      const Geometry g = GeometryOf(geometry.eyes, geometry.mu, scale);
      for (const std::vector<DWORD>& depth : depths) {
        for (Start start : {Start::kDefault, Start::kLeft}) {
          std::vector<DWORD> plain(depth.size()), fastest(depth.size());
          render::RenderSymmetricPass(depth.data(), w, h, g, start, IdOf, plain.data(),
                                      Kernels::kPlain);
          render::RenderSymmetricPass(depth.data(), w, h, g, start, IdOf, fastest.data(),
                                      Kernels::kFastest);
          ASSERT_EQ(fastest, plain) << "scale " << scale << " E " << geometry.eyes;
        }
      }
    }
  }
}

// Oversampled, a plane at a separation between whole pixels repeats its dots at the whole
// pixels on either side of it, and on average at the separation itself. (Fresh dots are
// decided per output column, so where a repeat's source wraps round the start's strip of
// fresh dots it meets another column's dot: a few pixels repeat further.)
TEST(SymmetricPass, OversampledPlanesRepeatAtTheirSubPixelSeparation) {
  const int w = 800, h = 64;
  int between = 0;
  for (int scale : {2, 3, 5, 8}) {
    for (int level : {0, 90, 255}) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << " level " << level);
      const Geometry g = GeometryOf(241.3, 1.0 / 3, scale);
      const double separation = (double)g.separation[level] / scale;
      if (g.separation[level] % scale == 0) continue;  // a whole separation
      ++between;
      const std::vector<DWORD> depth = DepthOfRows(std::vector<int>(w, level), h);
      std::vector<DWORD> out(depth.size());
      render::RenderSymmetricPass(depth.data(), w, h, g, Start::kDefault, IdOf, out.data());
      double sum = 0, count = 0, further = 0;
      for (int r = 0; r < h; ++r) {
        const DWORD* o = out.data() + (size_t)r * w;
        for (int x = 100; x + 300 < w; ++x) {
          int repeat = 1;
          while (repeat < 300 && o[x + repeat] != o[x]) ++repeat;
          ASSERT_GE(repeat, (int)std::floor(separation)) << x;
          if (repeat > (int)std::ceil(separation)) {
            ++further;
            continue;
          }
          sum += repeat;
          count += 1;
        }
      }
      EXPECT_LT(further, 0.03 * count);
      EXPECT_NEAR(sum / count, separation, 0.5 / scale);
    }
  }
  EXPECT_GE(between, 10);
}

// A large picture's rows are drawn in bands on several threads at once, each band from its
// first row on (here three bands, the second starting at an odd row): whatever the scale,
// the start and the dots, the picture is the one a single thread draws.
TEST(SymmetricPass, BandsOnThreadsDrawTheOneThreadPicture) {
  const int w = 1203, h = 1503;
  render::DepthMap depth;
  depth.width = w;
  depth.height = h;
  depth.pixels.Resize((size_t)w * h);
  MakeDefaultDepth(depth.pixels.data(), w, h);
  // A box before the dome hides a strip beside each of its edges.
  for (int y = h / 3; y < h / 2; ++y)
    for (int x = w / 3; x < w / 2; ++x) depth.pixels[(size_t)y * w + x] = 250 * 0x010101u;
  render::Pattern pattern;
  pattern.width = 37;
  pattern.height = 23;
  for (int i = 0; i < pattern.width * pattern.height; ++i)
    pattern.pixels.push_back(0xFF000000u | (uint32_t)(i * 2654435761u >> 8));
  const render::Pattern* const textures[] = {nullptr, &pattern};
  int drawn = 0;
  for (int scale : {1, 2}) {
    for (Start start : {Start::kDefault, Start::kLeft}) {
      for (render::Dots dots : {render::Dots::kGrey, render::Dots::kColour}) {
        for (const render::Pattern* texture : textures) {
          if (texture != nullptr && dots != render::Dots::kGrey) continue;
          SCOPED_TRACE(testing::Message() << "scale " << scale << " start " << (int)start
                                          << " dots " << (int)dots << " texture " << !!texture);
          render::DrawOptions o;
          o.algorithm = render::Algorithm::kSymmetric;
          o.separations = render::SeparationSource::kPhysical;
          o.seeded = true;
          o.seed = 9;
          o.oversample = scale;
          o.start = start;
          o.dots = dots;
          render::Picture one, many;
          render::DrawStereogram(depth, o, texture, &one, 1);
          render::DrawStereogram(depth, o, texture, &many, 8);
          ASSERT_EQ(many.pixels.size(), one.pixels.size());
          ASSERT_TRUE(std::equal(one.pixels.begin(), one.pixels.end(), many.pixels.begin()));
          ++drawn;
        }
      }
    }
  }
  EXPECT_EQ(drawn, 12);
}

}  // namespace
