// From a depth map to a stereogram: the depth smoothed when asked, one pass (the engine's
// for the viewer's picture, the renderer's own viewer pass for textures, oversampling,
// other separations and a centre start, or the symmetric pass), the dots' colours, the dots
// magnified, and the guide marks.
#pragma once

#include <cstdint>

#include "options.h"
#include "picture.h"

namespace render {

// Where the parts of a picture drawn from a depth map lie: the picture is the depth's size
// times `magnify` each way, with a band of guide marks below it (the buffer's first rows)
// and above it when asked for.
struct PictureLayout {
  int width = 0;   // the depth's width x magnify
  int height = 0;  // the whole buffer's rows: bands and picture
  int bottomBand = 0;
  int topBand = 0;
  int guideSeparation = 0;  // the marks' distance: the far plane's separation, in pixels
};

// The layout DrawStereogram gives a w x h depth map under these options.
PictureLayout LayoutOf(const DrawOptions& options, int w, int h);

// The bytes of the picture DrawStereogram makes of a w x h depth map, and at most what it
// holds besides (a smoothed copy of the depth, rows of its pass). Saturate at UINT64_MAX.
uint64_t PictureBytes(const DrawOptions& options, uint64_t w, uint64_t h);
uint64_t DrawingScratchBytes(const DrawOptions& options, uint64_t w, uint64_t h);

// `pattern` is the --texture image, or null. Never fails but for memory (std::bad_alloc);
// the sizes are LayoutOf's. `threads`: how many threads the picture may use (a large
// picture's rows are drawn in bands at once where the pass allows it).
void DrawStereogram(const DepthMap& depth, const DrawOptions& options, const Pattern* pattern,
                    Picture* out, int threads = 1);

// Whether these options give exactly the viewer's picture (the engine's pass, grey dots,
// nothing added).
bool IsEnginePicture(const DrawOptions& options);

// Rows of a guide band without --guide-size, for a picture `height` rows high.
int GuideBandHeight(int height);

}  // namespace render
