// How well a stereogram shows its depth, measured from the picture alone: at each point of
// the scene that both eyes see, the separation at which the picture's pixels match over a
// window about the point's pair (the separation the picture shows there), against the one
// the depth asks for.
#pragma once

#include <cstdint>

#include "geometry.h"
#include "picture.h"

namespace render {

// Over every row of a picture.
struct QualityFigures {
  int64_t seen = 0;     // points both eyes see whose pair and window fit in the picture
  int64_t correct = 0;  // of them, matched at the separation asked for (within a pixel)
  int64_t echoes = 0;   // of them, matched at a separation more than a pixel off it too
  int64_t hidden = 0;   // points one eye cannot see: not measured
  int64_t narrow = 0;   // seen points with too few like neighbours for a window
  double CorrectShare() const { return seen > 0 ? (double)correct / seen : 0; }
  double EchoShare() const { return seen > 0 ? (double)echoes / seen : 0; }
};

// At least this many of the seven pixels about a point (itself and three on each side that
// both eyes see and whose separations lie within a pixel of its own) make its window: a
// match is one of every pixel of it, which random dots of 256 levels give by chance once in
// 256^4 tries.
constexpr int kWindowLeast = 4;

// Measures `picture` (the dots only: w x h pixels in the engine's layout, any dots) against
// `depth` (the same size) drawn with `geometry`. A point x at separation s (the geometry's,
// in dots) pairs the pixels x - s/2 and x + s/2, s/2 rounded either way for odd s. The
// picture matches at separation m about x when, for every pixel q of x's window whose pair
// lies in the picture, and at least kWindowLeast of them, the pixels q - m/2 and
// q - m/2 + m are equal (one rounding of m/2 for the whole window). The separations tried
// are every whole one from the nearest depth's less 2 to the far plane's plus 2.
QualityFigures MeasureQuality(const DepthMap& depth, const Geometry& geometry,
                              const DWORD* picture);

}  // namespace render
