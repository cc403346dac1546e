// From a depth map to a stereogram: the engine's pass for the viewer's picture (and for
// other periods and divisors), the renderer's own pass for textures and oversampling, then
// the dots' colours and the guide dots.
#pragma once

#include "options.h"
#include "picture.h"

namespace render {

// `pattern` is the --texture image, or null. Never fails; the sizes are the depth's (plus
// the guide band above the picture when asked for).
// `threads`: how many threads the picture may use (a large picture's rows are drawn in
// bands at once where the pass allows it).
void DrawStereogram(const DepthMap& depth, const DrawOptions& options, const Pattern* pattern,
                    Picture* out, int threads = 1);

// Whether these options give exactly the viewer's picture (the engine's pass, grey dots,
// nothing added).
bool IsEnginePicture(const DrawOptions& options);

// Rows of the guide band above the picture for a picture `height` high.
int GuideBandHeight(int height);

}  // namespace render
