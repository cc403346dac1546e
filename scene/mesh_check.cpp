#include "mesh_check.h"

#include <cmath>

namespace scene {

namespace {

std::string Numbered(const char* what, size_t i, const char* fault) {
  return std::string(what) + " " + std::to_string(i + 1) + fault;
}

// The three corners at one place, or on one line: their cross product is exactly zero.
// Differences of floats are exact in double, and so are their products, so only a
// triangle whose float corners truly lie on one line gives zero.
bool Degenerate(const float* a, const float* b, const float* c) {
  const double ux = (double)b[0] - a[0], uy = (double)b[1] - a[1], uz = (double)b[2] - a[2];
  const double vx = (double)c[0] - a[0], vy = (double)c[1] - a[1], vz = (double)c[2] - a[2];
  return uy * vz - uz * vy == 0 && uz * vx - ux * vz == 0 && ux * vy - uy * vx == 0;
}

}  // namespace

bool CheckMesh(const Mesh& mesh, std::string* reason) {
  const size_t vertices = mesh.positions.size() / 3;
  const size_t triangles = mesh.triangles();
  const uint32_t* idx = mesh.indices.data();
  for (size_t t = 0; t < triangles; ++t) {
    if (idx[3 * t] >= vertices || idx[3 * t + 1] >= vertices || idx[3 * t + 2] >= vertices) {
      *reason = Numbered("triangle", t, ": index out of range");
      return false;
    }
  }
  const float* p = mesh.positions.data();
  for (size_t v = 0; v < vertices; ++v) {
    if (!std::isfinite(p[3 * v]) || !std::isfinite(p[3 * v + 1]) || !std::isfinite(p[3 * v + 2])) {
      *reason = Numbered("vertex", v, " is not finite");
      return false;
    }
  }
  for (size_t t = 0; t < triangles; ++t) {
    if (Degenerate(p + 3 * idx[3 * t], p + 3 * idx[3 * t + 1], p + 3 * idx[3 * t + 2])) {
      *reason = Numbered("triangle", t, " is degenerate");
      return false;
    }
  }
  return true;
}

}  // namespace scene
