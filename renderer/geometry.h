// How far apart the two dots that show each depth lie: from the viewer's period and depth
// divisor (the engine's rule), or from a viewing geometry, an eye separation E and a depth
// of field mu, given in physical units or by the separations of the near and far planes.
// Every pass reads its separations from here, so the settings check, the guides and the
// quality checker see the very separations that are drawn.
#pragma once

#include "options.h"

namespace render {

// The separations of one picture, in pixels of the pass's wide row (`scale` wide pixels to
// a dot), and the geometry behind them.
struct Geometry {
  int scale = 1;
  // The nearness of each depth byte, 0 (far) .. 255 (near): the byte itself, or 255 minus
  // it when the depth is reversed (--invert, --crosseyed; both together cancel).
  int level[256] = {};
  // The separation of each depth byte, in wide pixels: never below 1, largest (the far
  // plane's) at level 0.
  int separation[256] = {};
  // E, in dots, and mu, 0 < mu < 1, with which the visibility test of the symmetric pass
  // works. For the viewer's period and divisor they are those whose far and near planes
  // are the table's.
  double eyes = 0;
  double depthOfField = 0;
};

// The geometry that DrawStereogram uses for these options.
Geometry GeometryOf(const DrawOptions& options);

// The separation of nearness z (0 far .. 1 near): round(scale (1 - mu z) E / (2 - mu z)),
// halves rounded up.
int SeparationAt(double z, double eyes, double mu, int scale);

// E and mu whose far plane repeats at `far` and near plane at `near` (0 < near < far):
// E = 2 far, mu = 2 (far - near) / (2 far - near).
void GeometryOfPlanes(double nearSeparation, double farSeparation, double* eyes, double* mu);

// E in dots for an eye separation in millimetres at `dpi` output pixels per inch, with dots
// `magnify` pixels wide.
double EyesInDots(double eyeSeparationMm, int dpi, int magnify);

// The far plane's separation (the largest), and the nearest depth's (the smallest), in wide
// pixels.
int FarthestSeparation(const Geometry& g);
int NearestSeparation(const Geometry& g);

}  // namespace render
