// The camera as scene.h describes it, built the other way round from the library's: from
// where the eye stands and which ways are right and up in the picture, so that the tests
// hold the drawing to the description rather than to its own arithmetic.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "scene.h"

namespace camref {

struct Vec {
  double x = 0, y = 0, z = 0;
};
inline Vec operator+(Vec a, Vec b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec operator-(Vec a, Vec b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec operator*(double s, Vec a) {
  return {s * a.x, s * a.y, s * a.z};
}
inline double Dot(Vec a, Vec b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec Cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec Unit(Vec a) {
  return (1 / std::sqrt(Dot(a, a))) * a;
}

// The eye's direction from the scene's centre (`toEye`), and the picture's right and up.
struct Frame {
  Vec toEye, right, up;
};

inline Frame FrameOf(const scene::Camera& c) {
  const double pi = 3.14159265358979323846;
  const double a = c.azimuth * pi / 180, e = c.elevation * pi / 180, r = c.roll * pi / 180;
  Frame f;
  f.toEye = {std::cos(e) * std::sin(a), std::sin(e), std::cos(e) * std::cos(a)};
  const Vec right = Unit(Cross({0, 1, 0}, f.toEye));
  const Vec up = Cross(f.toEye, right);
  // The picture turned counter-clockwise by r: the camera's own axes turned the other way.
  f.right = std::cos(r) * right - std::sin(r) * up;
  f.up = std::sin(r) * right + std::cos(r) * up;
  return f;
}

inline double Narrow(double v16) {
  return std::floor((v16 * 255 + 32767) / 65535);
}
inline int Narrow16(uint16_t v) {
  return (v * 255 + 32767) / 65535;
}

// The centre of a box about the points.
inline Vec Centre(const std::vector<float>& p) {
  Vec lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
  for (size_t i = 0; i < p.size(); i += 3) {
    lo = {std::min(lo.x, (double)p[i]), std::min(lo.y, (double)p[i + 1]),
          std::min(lo.z, (double)p[i + 2])};
    hi = {std::max(hi.x, (double)p[i]), std::max(hi.y, (double)p[i + 1]),
          std::max(hi.z, (double)p[i + 2])};
  }
  return 0.5 * (lo + hi);
}

// The orthographic camera fitted to the points: a pixel centre (px, py) is the line through
// origin + (px - x0) / scale * right + (y0 - py) / scale * up along toEye.
struct Ortho {
  Frame frame;
  Vec origin;
  double scale = 1, x0 = 0, y0 = 0;
  double far = 0;  // the least distance along toEye of any point
  Vec Line(double px, double py) const {
    return origin + ((px - x0) / scale) * frame.right + ((y0 - py) / scale) * frame.up;
  }
};

inline Ortho FitOrtho(const std::vector<float>& p, const scene::ModelView& view) {
  Ortho o;
  o.frame = FrameOf(view.camera);
  o.origin = Centre(p);
  double xl = 1e300, xh = -1e300, yl = 1e300, yh = -1e300, zl = 1e300;
  for (size_t i = 0; i < p.size(); i += 3) {
    const Vec d = Vec{p[i], p[i + 1], p[i + 2]} - o.origin;
    xl = std::min(xl, Dot(d, o.frame.right));
    xh = std::max(xh, Dot(d, o.frame.right));
    yl = std::min(yl, Dot(d, o.frame.up));
    yh = std::max(yh, Dot(d, o.frame.up));
    zl = std::min(zl, Dot(d, o.frame.toEye));
  }
  o.scale =
      view.camera.zoom * std::min(0.9 * view.width / (xh - xl), 0.9 * view.height / (yh - yl));
  o.x0 = view.width / 2.0 - o.scale * (xl + xh) / 2;
  o.y0 = view.height / 2.0 + o.scale * (yl + yh) / 2;
  o.far = zl;
  return o;
}

// The perspective camera: the eye at centre + distance * toEye, the focal length in pixels.
struct Perspective {
  Frame frame;
  Vec centre, eye;
  double distance = 0, focal = 0, x0 = 0, y0 = 0;
  double far = 0;  // 1 / the greatest distance along the line of sight of any point
  Vec Ray(double px, double py) const {
    return ((px - x0) / focal) * frame.right + (-(py - y0) / focal) * frame.up - 1.0 * frame.toEye;
  }
};

inline Perspective FitPerspective(const std::vector<float>& p, const scene::ModelView& view) {
  const double pi = 3.14159265358979323846;
  Perspective c;
  c.frame = FrameOf(view.camera);
  c.centre = Centre(p);
  double r = 0;
  for (size_t i = 0; i < p.size(); i += 3) {
    const Vec d = Vec{p[i], p[i + 1], p[i + 2]} - c.centre;
    r = std::max(r, std::sqrt(Dot(d, d)));
  }
  const double t = std::tan(view.camera.fov * pi / 360);
  const double narrower = std::min(t, t * view.width / view.height);
  c.distance = r / std::sin(std::atan(0.9 * narrower));
  c.eye = c.centre + c.distance * c.frame.toEye;
  c.focal = view.camera.zoom * view.height / 2.0 / t;
  c.x0 = view.width / 2.0;
  c.y0 = view.height / 2.0;
  double farthest = 0;
  for (size_t i = 0; i < p.size(); i += 3)
    farthest = std::max(farthest, Dot(c.eye - Vec{p[i], p[i + 1], p[i + 2]}, c.frame.toEye));
  c.far = 1 / farthest;
  return c;
}

// Where a line p + t * dir meets the box [lo, hi]: the interval of t, empty when it misses.
inline bool Slab(Vec p, Vec dir, Vec lo, Vec hi, double* t0, double* t1) {
  double a = -1e300, b = 1e300;
  const double ps[3] = {p.x, p.y, p.z}, ds[3] = {dir.x, dir.y, dir.z};
  const double ls[3] = {lo.x, lo.y, lo.z}, hs[3] = {hi.x, hi.y, hi.z};
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(ds[k]) < 1e-15) {
      if (ps[k] < ls[k] || ps[k] > hs[k]) return false;
      continue;
    }
    double u = (ls[k] - ps[k]) / ds[k], v = (hs[k] - ps[k]) / ds[k];
    if (u > v) std::swap(u, v);
    a = std::max(a, u);
    b = std::min(b, v);
  }
  *t0 = a;
  *t1 = b;
  return a <= b;
}

}  // namespace camref
