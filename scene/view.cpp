#include "view.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "parallel.h"

namespace scene {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFill = 0.9;  // the share of the picture the bounds take: 5 % each side

double Clamp(double v, double lo, double hi) {
  return std::isnan(v) ? lo : std::min(hi, std::max(lo, v));
}

void Multiply(const double a[3][3], const double b[3][3], double out[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

// World to view: the scene turned by -azimuth about Y (the camera goes round it), then by
// the elevation about X (the camera rises), then by the roll about Z.
void Turn(const Camera& c, bool withAzimuth, double out[3][3]) {
  const double a = (withAzimuth ? c.azimuth : 0) * kPi / 180, e = c.elevation * kPi / 180,
               r = c.roll * kPi / 180;
  const double ry[3][3] = {
      {std::cos(a), 0, -std::sin(a)}, {0, 1, 0}, {std::sin(a), 0, std::cos(a)}};
  const double rx[3][3] = {
      {1, 0, 0}, {0, std::cos(e), -std::sin(e)}, {0, std::sin(e), std::cos(e)}};
  const double rz[3][3] = {
      {std::cos(r), -std::sin(r), 0}, {std::sin(r), std::cos(r), 0}, {0, 0, 1}};
  double xy[3][3];
  Multiply(rx, ry, xy);
  Multiply(rz, xy, out);
}

struct Range {
  double lo = INFINITY, hi = -INFINITY;
  void Take(double v) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  void Take(const Range& r) {
    lo = std::min(lo, r.lo);
    hi = std::max(hi, r.hi);
  }
};

// Sweeps the mesh's points in parallel slices: `take(slice, first, end)` for each, which
// gathers into what it keeps of its own and stores that once (slices that stored into
// neighbouring places point by point would fight over their cache lines).
template <typename Take>
void Sweep(const Mesh& mesh, int threads, int slices, Take take) {
  const size_t n = mesh.positions.size() / 3;
  RunTasks(slices, threads, [&](int s) {
    const size_t begin = n * (size_t)s / (size_t)slices, end = n * (size_t)(s + 1) / (size_t)slices;
    take(s, mesh.positions.data() + 3 * begin, mesh.positions.data() + 3 * end);
  });
}

int SlicesFor(const Mesh& mesh, int threads) {
  // A slice of a few thousand points at least: below that a thread costs more than it does.
  const size_t n = mesh.positions.size() / 3;
  return (int)std::max<size_t>(1, std::min<size_t>((size_t)threads, n / 4096));
}

}  // namespace

Camera ClampedCamera(const Camera& camera) {
  Camera c = camera;
  c.azimuth = std::isfinite(c.azimuth) ? std::fmod(c.azimuth, 360.0) : 0;
  c.elevation = Clamp(c.elevation, -90, 90);
  c.roll = std::isfinite(c.roll) ? std::fmod(c.roll, 360.0) : 0;
  c.fov = std::isnan(c.fov) || c.fov <= 0 ? 0 : Clamp(c.fov, 1, 120);
  c.zoom = Clamp(c.zoom, 0.01, 100);
  return c;
}

Projection FitView(const Mesh& mesh, const ModelView& view, int threads) {
  const Camera camera = ClampedCamera(view.camera);
  const double w = std::max(1, view.width), h = std::max(1, view.height);
  Projection p;
  p.perspective = camera.fov > 0;
  Turn(camera, true, p.turn);

  const int slices = SlicesFor(mesh, threads);
  std::vector<Range> box(3 * (size_t)slices);
  Sweep(mesh, threads, slices, [&](int s, const float* v, const float* end) {
    Range r[3];
    for (; v < end; v += 3)
      for (int k = 0; k < 3; ++k) r[k].Take(v[k]);
    for (int k = 0; k < 3; ++k) box[3 * (size_t)s + k] = r[k];
  });
  Range world[3];
  for (int s = 0; s < slices; ++s)
    for (int k = 0; k < 3; ++k) world[k].Take(box[3 * (size_t)s + k]);
  if (!(world[0].lo <= world[0].hi)) return p;  // no points: nothing is drawn
  for (int k = 0; k < 3; ++k) p.centre[k] = world[k].lo / 2 + world[k].hi / 2;

  // The view's bounds: this azimuth's (each point seen from the camera), or every
  // azimuth's: the cylinder about the vertical axis through the centre that holds every
  // point, as the view without its azimuth sees it (turning about that axis leaves the
  // cylinder as it is).
  Range seen[3];
  double radius = 0;  // of the sphere about the centre that holds every point
  if (view.fitAllTurns) {
    std::vector<double> across((size_t)slices, 0);
    Sweep(mesh, threads, slices, [&](int s, const float* v, const float* end) {
      double most = 0;
      for (; v < end; v += 3) {
        const double dx = v[0] - p.centre[0], dz = v[2] - p.centre[2];
        most = std::max(most, dx * dx + dz * dz);
      }
      across[(size_t)s] = most;
    });
    const double r = std::sqrt(*std::max_element(across.begin(), across.end()));
    const double ylo = world[1].lo - p.centre[1], yhi = world[1].hi - p.centre[1];
    double still[3][3];
    Turn(camera, false, still);
    for (int k = 0; k < 3; ++k) {
      const double round = r * std::hypot(still[k][0], still[k][2]);
      seen[k].Take(std::min(still[k][1] * ylo, still[k][1] * yhi) - round);
      seen[k].Take(std::max(still[k][1] * ylo, still[k][1] * yhi) + round);
    }
    radius = std::hypot(r, std::max(-ylo, yhi));
  } else {
    std::vector<Range> turned(3 * (size_t)slices);
    std::vector<double> far((size_t)slices, 0);
    Sweep(mesh, threads, slices, [&](int s, const float* v, const float* end) {
      Range r[3];
      double most = 0;
      for (; v < end; v += 3) {
        const double d[3] = {v[0] - p.centre[0], v[1] - p.centre[1], v[2] - p.centre[2]};
        for (int k = 0; k < 3; ++k)
          r[k].Take(p.turn[k][0] * d[0] + p.turn[k][1] * d[1] + p.turn[k][2] * d[2]);
        most = std::max(most, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      }
      for (int k = 0; k < 3; ++k) turned[3 * (size_t)s + k] = r[k];
      far[(size_t)s] = most;
    });
    for (int s = 0; s < slices; ++s)
      for (int k = 0; k < 3; ++k) seen[k].Take(turned[3 * (size_t)s + k]);
    radius = std::sqrt(*std::max_element(far.begin(), far.end()));
  }

  if (!p.perspective) {
    const double sx = seen[0].hi - seen[0].lo, sy = seen[1].hi - seen[1].lo;
    double fit = 1;
    if (sx > 0 && sy > 0) {
      fit = std::min(kFill * w / sx, kFill * h / sy);
    } else if (sx > 0) {
      fit = kFill * w / sx;
    } else if (sy > 0) {
      fit = kFill * h / sy;
    }
    p.scale = fit * camera.zoom;
    p.x0 = w / 2 - p.scale * (seen[0].lo / 2 + seen[0].hi / 2);
    p.y0 = h / 2 + p.scale * (seen[1].lo / 2 + seen[1].hi / 2);
    p.qFar = seen[2].lo;
    p.qNear = seen[2].hi;
  } else {
    // The sphere's outline is a circle about the axis, tan(alpha) across from it: 90 % of
    // the narrower half of the field.
    const double t = std::tan(camera.fov * kPi / 360);
    const double alpha = std::atan(kFill * std::min(t, t * w / h));
    if (radius <= 0) radius = 1;
    p.distance = radius / std::sin(alpha);
    p.scale = camera.zoom * (h / 2) / t;
    p.x0 = w / 2;
    p.y0 = h / 2;
    p.qFar = 1 / (p.distance - seen[2].lo);
    p.qNear = 1 / (p.distance - seen[2].hi);
  }
  p.nearFromPicture = !view.fitAllTurns;
  return p;
}

}  // namespace scene
