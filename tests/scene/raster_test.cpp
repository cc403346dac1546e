// The rasterizer's coverage: triangles that share edges and corners cover every pixel
// about them once, in bands of rows as whole, however far their corners lie; and depth is
// the plane through the corners.
#include "raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

using scene::Corner;
using scene::DrawTriangle;

struct Mesh2 {
  std::vector<Corner> points;
  std::vector<int> triangles;  // three a triangle
};

// A grid of quads over [x0, x1] x [y0, y1], each split along a diagonal (alternating), its
// inner points moved by up to `jitter` pixels (0: every point on a pixel centre or a pixel
// corner, where ties are most common).
Mesh2 Grid(double x0, double y0, double x1, double y1, int nx, int ny, double jitter, int seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> move(-jitter, jitter);
  Mesh2 m;
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i <= nx; ++i) {
      double x = x0 + (x1 - x0) * i / nx, y = y0 + (y1 - y0) * j / ny;
      if (i > 0 && i < nx && j > 0 && j < ny && jitter > 0) {
        x += move(rng);
        y += move(rng);
      }
      m.points.push_back({x, y, 0});
    }
  }
  auto at = [nx](int i, int j) { return j * (nx + 1) + i; };
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      const int a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      if ((i + j) % 2 == 0) {
        m.triangles.insert(m.triangles.end(), {a, b, c, a, c, d});
      } else {
        m.triangles.insert(m.triangles.end(), {a, b, d, b, c, d});
      }
    }
  }
  return m;
}

// Triangles about one centre out to a ring of points: a fan whose corners all meet.
Mesh2 Fan(double cx, double cy, double radius, int spokes, int seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> turn(0, 1);
  Mesh2 m;
  m.points.push_back({cx, cy, 0});
  std::vector<double> angles;
  for (int k = 0; k < spokes; ++k) angles.push_back(2 * M_PI * (k + 0.8 * turn(rng)) / spokes);
  for (double a : angles)
    m.points.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a), 0});
  for (int k = 0; k < spokes; ++k)
    m.triangles.insert(m.triangles.end(), {0, 1 + k, 1 + (k + 1) % spokes});
  return m;
}

// How many of the mesh's triangles cover each pixel, drawn in the bands of rows given.
std::vector<int> Counts(const Mesh2& m, int w, int h, const std::vector<int>& bandEnds) {
  std::vector<int> count((size_t)w * h, 0);
  for (size_t t = 0; t < m.triangles.size(); t += 3) {
    const Corner c[3] = {m.points[m.triangles[t]], m.points[m.triangles[t + 1]],
                         m.points[m.triangles[t + 2]]};
    int begin = 0;
    for (int end : bandEnds) {
      DrawTriangle(c, w, begin, end, [&](int x, int y, double) {
        ASSERT_TRUE(x >= 0 && x < w && y >= begin && y < end) << x << "," << y;
        ++count[(size_t)y * w + x];
      });
      begin = end;
    }
  }
  return count;
}

struct CoverCase {
  const char* name;
  Mesh2 mesh;
  // How many times a pixel with this centre is covered: 1 inside the union (on its outline,
  // as the top-left rule says), 0 outside it, -1 where the case does not say.
  std::function<int(double x, double y)> expected;
};

TEST(Raster, TrianglesThatShareEdgesCoverEachPixelOnce) {
  const int w = 64, h = 48;
  const auto rect = [](double x0, double y0, double x1, double y1) {
    return [=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1 ? 1 : 0; };
  };
  std::vector<CoverCase> cases;
  // Two triangles along a square's diagonal, every corner on a pixel centre: the diagonal
  // runs through centres.
  Mesh2 two;
  two.points = {{10.5, 5.5, 0}, {40.5, 5.5, 0}, {40.5, 35.5, 0}, {10.5, 35.5, 0}};
  two.triangles = {0, 1, 2, 0, 2, 3};
  cases.push_back({"two triangles", two, rect(10.5, 5.5, 40.5, 35.5)});
  cases.push_back(
      {"grid on centres", Grid(4.5, 3.5, 60.5, 44.5, 14, 41, 0, 1), rect(4.5, 3.5, 60.5, 44.5)});
  cases.push_back({"grid on corners", Grid(2, 2, 62, 46, 30, 22, 0, 1), rect(2, 2, 62, 46)});
  cases.push_back({"jittered grid", Grid(3.25, 1.75, 61.1, 46.9, 23, 17, 0.5, 7),
                   rect(3.25, 1.75, 61.1, 46.9)});
  // Corners millions of pixels away (128-bit edge functions) meeting nearby ones.
  Mesh2 far = Grid(4.5, 3.5, 60.5, 44.5, 4, 3, 0, 1);
  const int base = (int)far.points.size();
  far.points.push_back({-3e7, 20.5, 0});
  far.points.push_back({32.5, -5e6, 0});
  far.triangles.insert(far.triangles.end(), {0, base, 15, 0, 4, base + 1});  // left and top
  cases.push_back({"corners far away", far, [](double x, double y) {
                     // The grid's pixels once; beyond its left and top edges the far
                     // triangles' pixels, which are not counted here.
                     return x >= 4.5 && x < 60.5 && y >= 3.5 && y < 44.5 ? 1 : -1;
                   }});

  const std::vector<int> whole = {h}, bands = {7, 8, 23, 24, 40, h};
  for (const CoverCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int> once = Counts(c.mesh, w, h, whole);
    EXPECT_EQ(Counts(c.mesh, w, h, bands), once) << "bands of rows differ from the whole";
    int twice = 0, wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int n = once[(size_t)y * w + x];
        twice += n > 1;
        const int want = c.expected(x + 0.5, y + 0.5);
        if (want >= 0 && n != want) ++wrong;
      }
    }
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(wrong, 0);
  }
}

TEST(Raster, AFanCoversItsWholePolygon) {
  // Every pixel whose centre lies clearly inside the ring is covered, none outside it.
  const int w = 64, h = 48;
  const Mesh2 fan = Fan(31.5, 23.5, 19.2, 29, 11);
  const std::vector<int> count = Counts(fan, w, h, {h});
  int missing = 0, extra = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Inside the convex ring: on the inner side of each of its edges, by a margin.
      double least = 1e9;
      for (size_t t = 0; t < fan.triangles.size(); t += 3) {
        const Corner& a = fan.points[fan.triangles[t + 1]];
        const Corner& b = fan.points[fan.triangles[t + 2]];
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double side = (ex * (y + 0.5 - a.y) - ey * (x + 0.5 - a.x)) / std::hypot(ex, ey);
        least = std::min(least, side);
      }
      const int n = count[(size_t)y * w + x];
      if (least > 1e-3 && n != 1) ++missing;
      if (least < -1e-3 && n != 0) ++extra;
    }
  }
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(extra, 0);
}

TEST(Raster, DepthIsThePlaneThroughTheCorners) {
  const auto plane = [](double x, double y) { return 0.25 + 0.003 * x - 0.0071 * y; };
  const Corner c[3] = {{3.2, 4.7, plane(3.2, 4.7)},
                       {57.9, 11.3, plane(57.9, 11.3)},
                       {20.1, 44.4, plane(20.1, 44.4)}};
  int drawn = 0;
  double worst = 0;
  DrawTriangle(c, 64, 0, 48, [&](int x, int y, double q) {
    ++drawn;
    worst = std::max(worst, std::fabs(q - plane(x + 0.5, y + 0.5)));
  });
  EXPECT_GT(drawn, 900);
  // The corners snap to 1/256 of a pixel, which tilts the plane by about as much.
  EXPECT_LT(worst, 1e-4);
}

}  // namespace
