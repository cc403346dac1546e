// One triangle's pixels: those whose centres it covers, found exactly. Corners are snapped to
// 1/256 of a pixel and tested with integer edge functions, and a centre on an edge belongs
// to the triangle only when the edge is a top or a left one, so two triangles that share an
// edge cover each pixel along it once, and a fan of triangles about a corner covers each
// pixel about it once.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace scene {

struct Corner {
  double x, y;  // pixels, x right, y down; pixel (i, j)'s centre is (i + 0.5, j + 0.5)
  double q;     // the value interpolated linearly across the picture
};

namespace raster {

constexpr int kSubBits = 8;
constexpr int64_t kSub = int64_t{1} << kSubBits;
// Snapped corners within this many subpixel steps of the origin keep every edge function
// within 2^60: 64-bit arithmetic holds it. Beyond it (a scene magnified far past the
// picture) 128-bit arithmetic does. Beyond kFar pixels a triangle is not drawn at all: no
// camera within its ranges places a point of a fitted scene there.
constexpr double kNearSub = double(int64_t{1} << 28);
constexpr double kFar = double(int64_t{1} << 40);

inline int64_t FloorDiv(int64_t a, int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

template <typename Int, typename Plot>
void Fill(const int64_t X[3], const int64_t Y[3], const double q[3], int xBegin, int xEnd,
          int yBegin, int yEnd, Plot& plot) {
  int i1 = 1, i2 = 2;
  const Int area = (Int)(X[1] - X[0]) * (Y[2] - Y[0]) - (Int)(Y[1] - Y[0]) * (X[2] - X[0]);
  if (area == 0) return;
  if (area < 0) std::swap(i1, i2);
  const int order[3] = {0, i1, i2};
  // Edge a -> b: E(p) = (xb - xa)(py - ya) - (yb - ya)(px - xa), positive inside. A centre
  // on the edge (E = 0) is inside for a top edge (dy = 0, dx > 0: the inside below it) or a
  // left one (dy < 0); the same edge walked the other way by a neighbour is neither.
  Int e[3], stepX[3], stepY[3];
  const int64_t px = (int64_t)xBegin * kSub + kSub / 2, py = (int64_t)yBegin * kSub + kSub / 2;
  for (int k = 0; k < 3; ++k) {
    const int a = order[k], b = order[(k + 1) % 3];
    const int64_t dx = X[b] - X[a], dy = Y[b] - Y[a];
    const bool owns = dy < 0 || (dy == 0 && dx > 0);
    e[k] = (Int)dx * (py - Y[a]) - (Int)dy * (px - X[a]) - (owns ? 0 : 1);
    stepX[k] = -(Int)dy * kSub;
    stepY[k] = (Int)dx * kSub;
  }
  // q across the picture, a plane through the three corners.
  const double d1x = double(X[i1] - X[0]), d1y = double(Y[i1] - Y[0]);
  const double d2x = double(X[i2] - X[0]), d2y = double(Y[i2] - Y[0]);
  const double det = d1x * d2y - d2x * d1y;
  const double q1 = q[i1] - q[0], q2 = q[i2] - q[0];
  const double qx = (q1 * d2y - q2 * d1y) / det * kSub, qy = (q2 * d1x - q1 * d2x) / det * kSub;
  const double qLo = std::min(q[0], std::min(q[1], q[2])),
               qHi = std::max(q[0], std::max(q[1], q[2]));
  double qRow = q[0] + (qx * double(px - X[0]) + qy * double(py - Y[0])) / kSub;
  for (int y = yBegin; y < yEnd; ++y) {
    Int e0 = e[0], e1 = e[1], e2 = e[2];
    double qp = qRow;
    for (int x = xBegin; x < xEnd; ++x) {
      if ((e0 | e1 | e2) >= 0) plot(x, y, std::min(qHi, std::max(qLo, qp)));
      e0 += stepX[0];
      e1 += stepX[1];
      e2 += stepX[2];
      qp += qx;
    }
    for (int k = 0; k < 3; ++k) e[k] += stepY[k];
    qRow += qy;
  }
}

}  // namespace raster

// Calls plot(x, y, q) for each pixel of columns [0, width) and rows [rowBegin, rowEnd)
// whose centre the triangle covers, with q interpolated at that centre (and kept within the
// corners' values). A triangle whose snapped corners lie on one line covers nothing.
template <typename Plot>
void DrawTriangle(const Corner c[3], int width, int rowBegin, int rowEnd, Plot&& plot) {
  int64_t X[3], Y[3];
  bool near = true;
  for (int k = 0; k < 3; ++k) {
    if (!(std::fabs(c[k].x) < raster::kFar && std::fabs(c[k].y) < raster::kFar)) return;
    const double sx = std::nearbyint(c[k].x * raster::kSub),
                 sy = std::nearbyint(c[k].y * raster::kSub);
    near = near && std::fabs(sx) < raster::kNearSub && std::fabs(sy) < raster::kNearSub;
    X[k] = (int64_t)sx;
    Y[k] = (int64_t)sy;
  }
  // The pixels whose centres lie within the corners' box: centre i * kSub + kSub / 2.
  const int64_t half = raster::kSub / 2;
  const int64_t xLo = std::min(X[0], std::min(X[1], X[2])),
                xHi = std::max(X[0], std::max(X[1], X[2]));
  const int64_t yLo = std::min(Y[0], std::min(Y[1], Y[2])),
                yHi = std::max(Y[0], std::max(Y[1], Y[2]));
  const int64_t x0 = std::max<int64_t>(0, -raster::FloorDiv(half - xLo, raster::kSub));
  const int64_t x1 = std::min<int64_t>(width, raster::FloorDiv(xHi - half, raster::kSub) + 1);
  const int64_t y0 = std::max<int64_t>(rowBegin, -raster::FloorDiv(half - yLo, raster::kSub));
  const int64_t y1 = std::min<int64_t>(rowEnd, raster::FloorDiv(yHi - half, raster::kSub) + 1);
  if (x0 >= x1 || y0 >= y1) return;
  const double q[3] = {c[0].q, c[1].q, c[2].q};
  if (near) {
    raster::Fill<int64_t>(X, Y, q, (int)x0, (int)x1, (int)y0, (int)y1, plot);
  } else {
    raster::Fill<__int128>(X, Y, q, (int)x0, (int)x1, (int)y0, (int)y1, plot);
  }
}

}  // namespace scene
