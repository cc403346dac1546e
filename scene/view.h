// Where the camera puts each point of a scene: the view's rotation, its fit to the scene's
// bounds, and the depth range those bounds give.
#pragma once

#include "scene.h"

namespace scene {

struct Projection {
  double turn[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // world to view, about `centre`
  double centre[3] = {0, 0, 0};
  bool perspective = false;
  double scale = 1;       // orthographic: pixels a unit; perspective: the focal length in pixels
  double distance = 0;    // perspective: the eye's distance from the centre along the view's z
  double x0 = 0, y0 = 0;  // where the view's origin falls in the picture
  // The depth measure q grows towards the eye: the view's z (orthographic) or 1 / the
  // distance along the line of sight (perspective). qFar is the bounds' farthest point;
  // qNear their nearest when nearFromPicture is false, else the nearest point drawn.
  double qFar = 0, qNear = 0;
  bool nearFromPicture = true;

  // The point at x, y, z: its place in the picture (pixels, x right, y down, the centre of
  // pixel (i, j) at (i + 0.5, j + 0.5)) and its q.
  void Place(const float* p, double* sx, double* sy, double* q) const {
    const double dx = p[0] - centre[0], dy = p[1] - centre[1], dz = p[2] - centre[2];
    const double vx = turn[0][0] * dx + turn[0][1] * dy + turn[0][2] * dz;
    const double vy = turn[1][0] * dx + turn[1][1] * dy + turn[1][2] * dz;
    const double vz = turn[2][0] * dx + turn[2][1] * dy + turn[2][2] * dz;
    if (perspective) {
      const double w = distance - vz;
      *sx = x0 + scale * vx / w;
      *sy = y0 - scale * vy / w;
      *q = 1 / w;
    } else {
      *sx = x0 + scale * vx;
      *sy = y0 - scale * vy;
      *q = vz;
    }
  }
};

// The view's camera clamped to its ranges.
Camera ClampedCamera(const Camera& camera);

// The projection of the mesh's points for the view (its camera clamped), fitted as
// DrawModelDepth says, the bounds swept on up to `threads` threads.
Projection FitView(const Mesh& mesh, const ModelView& view, int threads);

}  // namespace scene
