// The viewer's size rule for loaded images: its loader gives the depth buffer each side of
// the image limited to 256..2048 pixels, keeps the image's top-left part where it is
// larger and fills the rest with black (the far plane) where it is smaller.
#pragma once

#include "options.h"
#include "picture.h"

namespace render {

// The viewer's limits on each side of a loaded image's depth buffer.
constexpr int kViewerMinSide = 256;
constexpr int kViewerMaxSide = 2048;

// The side the viewer's loader gives an image side of `side` pixels.
int ViewerSide(int side);

// Makes `depth`, loaded from `input`, the depth buffer the viewer's loader makes of the same
// image: ViewerSide of each side, the image's picture rows and columns from the top-left
// corner, black beyond them. The built-in map is left as it is: the viewer makes it at its
// window's size, whatever that is. Throws std::bad_alloc when memory is short, leaving
// `depth` as it was.
void FitToViewerSize(const InputSpec& input, DepthMap* depth);

}  // namespace render
