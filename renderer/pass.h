// The renderer's own viewer pass, for what the engine's pass cannot draw: fresh dots from a
// caller's source (a pattern, or dots of the renderer's own), a pass at several times the
// width for finer depth steps, any table of separations, and a pattern that starts at the
// centre. It follows the engine's rules (RenderStereogram) step for step: at scale 1, with
// the engine's separations, a left start and a source that draws as the engine does, it
// gives the engine's picture.
#pragma once

#include "chains.h"
#include "geometry.h"
#include "win32/types.h"

namespace render {

struct PassParams {
  int period = 100;
  int depthDiv = 4;
  bool invert = false;
  int scale = 1;  // 1..8: the pass runs at scale x the width
};

// The separation of the far plane (the engine's effective period S) for these values.
int EffectivePeriod(int period, int depthDiv, bool invert);

// Writes w x h pixels into `out` from `depth` (both in the engine's layout) by the viewer's
// rule on the geometry's wide row: a wide pixel repeats the one its depth's separation to
// its left, unless a pixel before it already reached further (then it is a fresh dot), and
// every chain of repeats takes the fresh dot of its pixel nearest the start
// (RowChains::Resolve; with kLeft its first pixel, as in the engine; kDefault is kLeft). At
// scale N the separations are in 1/N pixels, so a depth step moves a copy by 1/N pixel.
// Each output pixel is the whole dot at one of its N wide pixels, never a blend, so every
// plane keeps the fresh dots' levels, mean and contrast. Which of the N a row reads is its
// phase (RowPhase), spread evenly over the rows: a plane at separation m + f/N repeats at
// m + 1 pixels in about f of every N rows and at m in the others, so its separation
// averages exact to within 1/N pixel over a few rows while every copy's source position is
// exact to 1/N in each row.
void RenderViewerPass(const DWORD* depth, int w, int h, const Geometry& geometry, Start start,
                      const DotSource& dot, DWORD* out);

// RenderViewerPass with the engine's separations for `params` and a left start.
void RenderScaledPass(const DWORD* depth, int w, int h, const PassParams& params,
                      const DotSource& dot, DWORD* out);

}  // namespace render
