/*
 * Turns the draw options into a table of separations for the 256 depth bytes, together with the
 * eye separation and depth of field behind it. The period rule fills the table first and derives
 * the geometry from its extremes; the other two sources work the other way round, from geometry to
 * table.
 */
#include "geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pass.h"

namespace render {

int SeparationAt(double z, double eyes, double mu, int scale) {
  // With eyes 200, mu 1/3 and scale 1, z = 0 gives 100 and z = 1 gives 80; GeometryOfPlanes(80,
  // 100) leads back to the same eyes and mu.
  const double s = scale * (1 - mu * z) * eyes / (2 - mu * z);
  return std::max(1, (int)std::floor(s + 0.5));
}

void GeometryOfPlanes(double nearSeparation, double farSeparation, double* eyes, double* mu) {
  *eyes = 2 * farSeparation;
  *mu = 2 * (farSeparation - nearSeparation) / (2 * farSeparation - nearSeparation);
}

double EyesInDots(double eyeSeparationMm, int dpi, int magnify) {
  // For example, 63.5 mm at 96 dpi with dots 2 pixels wide is 2.5 * 96 / 2 = 120 dots.
  return eyeSeparationMm / 25.4 * dpi / std::max(1, magnify);
}

int FarthestSeparation(const Geometry& g) {
  return *std::max_element(std::begin(g.separation), std::end(g.separation));
}

int NearestSeparation(const Geometry& g) {
  return *std::min_element(std::begin(g.separation), std::end(g.separation));
}

Geometry GeometryOf(const DrawOptions& o) {
  Geometry g;
  g.scale = std::max(1, o.oversample);
  const bool reversed = o.invert != o.crosseyed;
  for (int d = 0; d < 256; ++d) g.level[d] = reversed ? 255 - d : d;

  if (o.separations == SeparationSource::kPeriod) {
    // The engine's rule at `scale` times the width, as RenderScaledPass draws it.
    const uint32_t S = (uint32_t)EffectivePeriod(o.period * g.scale, o.depthDiv, reversed);
    // Integer steps cut off twice: with S = 100, divisor 5 and level 255, 25500 >> 8 is 99, 99 / 5
    // is 19, and the separation is 81.
    for (int d = 0; d < 256; ++d)
      g.separation[d] = (int)(S - (((uint32_t)g.level[d] * S) >> 8) / (uint32_t)o.depthDiv);
    // The table is in wide pixels, the geometry in dots, hence the division by the scale.
    const double far = (double)FarthestSeparation(g) / g.scale;
    const double near = (double)NearestSeparation(g) / g.scale;
    if (near < far) {
      GeometryOfPlanes(near, far, &g.eyes, &g.depthOfField);
    } else {
      // A flat table (a divisor larger than the period): any small depth of field.
      g.eyes = 2 * far;
      g.depthOfField = 1e-3;
    }
    return g;
  }
  if (o.separations == SeparationSource::kPlanes) {
    GeometryOfPlanes(o.nearSeparation, o.farSeparation, &g.eyes, &g.depthOfField);
  } else {
    g.eyes = EyesInDots(o.eyeSeparationMm, o.dpi, o.magnify);
    g.depthOfField = o.depthOfField;
  }
  for (int d = 0; d < 256; ++d)
    g.separation[d] = SeparationAt(g.level[d] / 255.0, g.eyes, g.depthOfField, g.scale);
  return g;
}

}  // namespace render
