// Dots made larger for print and large screens: each pixel of a picture becomes a block of
// n x n pixels.
#pragma once

#include <cstddef>

#include "win32/types.h"

namespace render {

// `pixels` holds a w x h picture in its first w x h values and room for a (w n)-wide one
// of h n rows starting at row `firstRow`. Each pixel (x, y) becomes the block of columns
// x n .. x n + n - 1 and rows firstRow + y n .. firstRow + y n + n - 1, in place: every
// value is written at or after the place it is read from, so working backwards from the
// end never overwrites a pixel still to be read.
void MagnifyInPlace(DWORD* pixels, int w, int h, int n, size_t firstRow);

}  // namespace render
