// How far each pixel lies from a shape: the Euclidean distance transform of Felzenszwalb
// and Huttenlocher (columns, then the lower envelope of parabolas along each row), bounded
// so that it costs the same however wide the bevel that asks for it.
#pragma once

#include <cstdint>
#include <functional>

namespace scene {
namespace text {

// For every row y of the w x h mask (non-zero: in the shape), calls row(y, d2) with d2[x]
// the squared distance from pixel (x, y)'s centre to the nearest centre of a shape pixel
// (0 within the shape) when that is less than limit * limit, and limit * limit or more when
// it is not. Rows go on up to `threads` threads at once, each row once.
void ForEachDistanceRow(const uint8_t* mask, int w, int h, int limit, int threads,
                        const std::function<void(int y, const uint32_t* d2)>& row);

}  // namespace text
}  // namespace scene
