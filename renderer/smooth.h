// Smoothing a depth map before it is drawn, so that the stair steps of its grey levels and
// the jagged edges of its shapes become slopes.
#pragma once

#include "picture.h"

namespace render {

// `out` becomes `in` with each depth the mean, rounded to the nearest level, of the
// (2 radius + 1) x (2 radius + 1) depths around it, the map's edge pixels standing for
// those beyond it (so a flat map stays flat). radius 0 copies. Throws std::bad_alloc,
// leaving `out` as it was.
void SmoothDepth(const DepthMap& in, int radius, DepthMap* out);

}  // namespace render
