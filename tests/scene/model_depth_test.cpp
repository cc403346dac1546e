// Models' depth against the geometry they hold: a sphere's rounded depth, a cube seen along
// its diagonal, a slanting floor in perspective, and turning frames that share one scale.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "camera_reference.h"
#include "scene.h"
#include "test_models.h"

namespace {

using camref::Narrow16;
using camref::Vec;

scene::Mesh MeshOf(const testmodels::Triangles& t) {
  scene::Mesh m;
  m.positions = t.positions;
  m.indices = t.indices;
  return m;
}

// The 8-bit depth a value of q takes between the far and the near q.
int Expected8(double q, double qFar, double qNear, int floor) {
  const double lo = floor * 257.0;
  const double v = lo + (65535 - lo) * (q - qFar) / (qNear - qFar);
  return Narrow16((uint16_t)std::lround(std::min(65535.0, std::max(lo, v))));
}

TEST(ModelDepth, ASphereIsRoundedAsItsRadiusSays) {
  const double R = 2.5;
  const scene::Mesh sphere = MeshOf(testmodels::Sphere(R, 180, 360));
  scene::ModelView view;
  view.width = 400;
  view.height = 300;
  view.floor = 40;
  scene::Depth16 one;
  scene::DrawModelDepth(sphere, view, &one);
  ASSERT_EQ(one.width, 400);
  ASSERT_EQ(one.height, 300);
  // The sphere fills 90 % of the picture's height, about its centre.
  const double scale = 0.9 * 300 / (2 * R);
  int checked = 0, off = 0, outside = 0;
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 400; ++x) {
      const double r = std::hypot(x + 0.5 - 200, y + 0.5 - 150) / scale;
      const int got = Narrow16(one.values[(size_t)y * 400 + x]);
      if (r < 0.98 * R) {
        const double z = std::sqrt(R * R - r * r);
        ++checked;
        if (std::abs(got - Expected8(z, -R, R, view.floor)) > 1) ++off;
      } else if (r > 1.005 * R) {
        outside += got != 0;
      }
    }
  }
  EXPECT_GT(checked, 50000);
  EXPECT_EQ(off, 0);
  EXPECT_EQ(outside, 0);

  // Bands on many threads draw the very same depth.
  view.threads = 7;
  scene::Depth16 many;
  scene::DrawModelDepth(sphere, view, &many);
  EXPECT_EQ(many.values, one.values);
}

TEST(ModelDepth, ACubeAlongItsDiagonalShowsThreeFacesInAHexagon) {
  const scene::Mesh cube = MeshOf(testmodels::Box(-1, -1, -1, 1, 1, 1));
  scene::ModelView view;
  view.width = 320;
  view.height = 320;
  view.floor = 0;
  view.camera.azimuth = 45;
  view.camera.elevation = std::atan(1 / std::sqrt(2.0)) * 180 / M_PI;
  scene::Depth16 d;
  scene::DrawModelDepth(cube, view, &d);

  // Each pixel's centre cast along the line of sight onto the cube: the point nearest the
  // eye, and the face it lies on.
  const camref::Ortho cam = camref::FitOrtho(cube.positions, view);
  std::vector<double> hit((size_t)320 * 320, -1e300);
  std::vector<int> face((size_t)320 * 320, -1);
  double nearest = -1e300;
  for (int y = 0; y < 320; ++y) {
    for (int x = 0; x < 320; ++x) {
      double t0, t1;
      const Vec p = cam.Line(x + 0.5, y + 0.5);
      if (!camref::Slab(p, cam.frame.toEye, {-1, -1, -1}, {1, 1, 1}, &t0, &t1)) continue;
      hit[(size_t)y * 320 + x] = t1;
      nearest = std::max(nearest, t1);
      const Vec at = p + t1 * cam.frame.toEye;
      face[(size_t)y * 320 + x] = std::fabs(at.x - 1) < 1e-9   ? 0
                                  : std::fabs(at.y - 1) < 1e-9 ? 1
                                                               : 2;
    }
  }
  int covered = 0, coverDiffers = 0, depthOff = 0, faces[3] = {0, 0, 0};
  int top = 320, bottom = -1, left = 320, right = -1;
  for (int y = 0; y < 320; ++y) {
    for (int x = 0; x < 320; ++x) {
      const size_t i = (size_t)y * 320 + x;
      const bool drawn = d.values[i] != 0, cast = hit[i] > -1e300;
      coverDiffers += drawn != cast;
      if (!drawn || !cast) continue;
      ++covered;
      ++faces[face[i]];
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      left = std::min(left, x);
      right = std::max(right, x);
      if (std::abs(Narrow16(d.values[i]) - Expected8(hit[i], cam.far, nearest, 0)) > 1) ++depthOff;
    }
  }
  EXPECT_LE(coverDiffers, 2);
  EXPECT_EQ(depthOff, 0);
  // Three faces, a third of the outline each.
  for (int f = 0; f < 3; ++f) EXPECT_NEAR(faces[f], covered / 3.0, covered * 0.01) << f;
  // The outline a regular hexagon, corners up and down: circumradius a * sqrt(2 / 3) for
  // the cube's side a = 2, its height twice that and its width sqrt(3) times it, its area
  // 3 sqrt(3) / 2 times its square.
  const double rho = 2 * std::sqrt(2.0 / 3) * cam.scale;
  EXPECT_NEAR(bottom - top + 1, 2 * rho, 2);
  EXPECT_NEAR(right - left + 1, std::sqrt(3.0) * rho, 2);
  EXPECT_NEAR(covered, 1.5 * std::sqrt(3.0) * rho * rho, 0.01 * covered);
  // Along the line of sight the cube's corners lie at 3, 1, -1 and -3 sixths of the
  // diagonal: the nearest corner in the middle is the nearest point, and the far corner
  // (hidden) sets the floor.
  EXPECT_EQ(Narrow16(d.values[(size_t)160 * 320 + 160]), 255);
  EXPECT_NEAR(cam.far, -std::sqrt(3.0), 1e-9);
}

TEST(ModelDepth, PerspectiveDepthIsLinearInOneOverDistance) {
  // A long floor, seen from above its near end: its far end lies several times as far. In
  // strips, so that corners lie at depths between the nearest and the farthest, where
  // depth linear in the distance would part from depth linear in its inverse.
  testmodels::Triangles floor;
  for (int k = 0; k <= 8; ++k)
    floor.positions.insert(floor.positions.end(), {-3, 0, 2 - 2.0f * k, 3, 0, 2 - 2.0f * k});
  for (uint32_t k = 0; k < 8; ++k)
    floor.indices.insert(floor.indices.end(),
                         {2 * k, 2 * k + 1, 2 * k + 3, 2 * k, 2 * k + 3, 2 * k + 2});
  const scene::Mesh mesh = MeshOf(floor);
  scene::ModelView view;
  view.width = 240;
  view.height = 240;
  view.floor = 0;
  view.camera.fov = 100;
  view.camera.elevation = 15;
  view.camera.zoom = 1.6;
  scene::Depth16 d;
  scene::DrawModelDepth(mesh, view, &d);

  const camref::Perspective cam = camref::FitPerspective(mesh.positions, view);
  std::vector<double> q((size_t)240 * 240, 0);
  double nearest = 0, nearDistance = 0, farDistance = 0;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 240; ++x) {
      const Vec ray = cam.Ray(x + 0.5, y + 0.5);
      if (ray.y >= 0) continue;
      const double t = -cam.eye.y / ray.y;
      const Vec at = cam.eye + t * ray;
      if (at.x < -3 || at.x > 3 || at.z < -14 || at.z > 2) continue;
      const double distance = camref::Dot(cam.eye - at, cam.frame.toEye);
      q[(size_t)y * 240 + x] = 1 / distance;
      nearest = std::max(nearest, 1 / distance);
      farDistance = std::max(farDistance, distance);
      nearDistance = 1 / nearest;
    }
  }
  ASSERT_GT(farDistance, 3 * nearDistance);  // deep enough for w and 1 / w to part ways
  int covered = 0, coverDiffers = 0, off = 0;
  for (size_t i = 0; i < q.size(); ++i) {
    const bool cast = q[i] > 0, drawn = d.values[i] != 0;
    coverDiffers += cast != drawn;
    if (!cast || !drawn) continue;
    ++covered;
    const double want = 65535 * (q[i] - cam.far) / (nearest - cam.far);
    if (std::fabs(d.values[i] - want) > 3) ++off;
  }
  EXPECT_GT(covered, 10000);
  EXPECT_LE(coverDiffers, 3);
  EXPECT_EQ(off, 0);
}

TEST(ModelDepth, TurningFramesFittedToAllTurnsShareOneScale) {
  // A long bar: fitted to each azimuth alone it would fill the picture's width at every
  // turn, at a scale that changes as it turns.
  const scene::Mesh bar = MeshOf(testmodels::Box(-2, -0.5, -0.5, 2, 0.5, 0.5));
  const auto rowsCovered = [&](double azimuth, bool allTurns, scene::Depth16* d) {
    scene::ModelView view;
    view.width = 200;
    view.height = 200;
    view.camera.azimuth = azimuth;
    view.fitAllTurns = allTurns;
    scene::DrawModelDepth(bar, view, d);
    int rows = 0;
    for (int y = 0; y < 200; ++y) {
      bool any = false;
      for (int x = 0; x < 200; ++x) any = any || d->values[(size_t)y * 200 + x] != 0;
      rows += any;
    }
    return rows;
  };
  scene::Depth16 d;
  // The cylinder the bar sweeps has radius sqrt(2^2 + 0.5^2): 90 % of the width is its
  // diameter, and the bar's height of 1 takes that scale at every turn.
  const double scale = 0.9 * 200 / (2 * std::hypot(2.0, 0.5));
  for (double azimuth : {0.0, 37.0, 90.0, 200.0}) {
    SCOPED_TRACE(azimuth);
    EXPECT_NEAR(rowsCovered(azimuth, true, &d), scale, 1.5);
    // Seen end on (azimuth 90) the front face is 2 units before the centre; side on, 0.5.
    const double front = std::fabs(std::cos(azimuth * M_PI / 180)) > 0.99   ? 0.5
                         : std::fabs(std::sin(azimuth * M_PI / 180)) > 0.99 ? 2.0
                                                                            : -1;
    if (front > 0) {
      const double r = std::hypot(2.0, 0.5);
      EXPECT_EQ(Narrow16(d.values[(size_t)100 * 200 + 100]), Expected8(front, -r, r, 64));
    }
  }
  EXPECT_GT(rowsCovered(90, false, &d), 2 * rowsCovered(0, false, &d));
}

}  // namespace
