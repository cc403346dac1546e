// A renderer-side generation pass for the variants the engine's pass cannot draw: fresh
// dots taken from a caller's source (a pattern, or dots of the renderer's own) and a pass
// at several times the width for finer depth steps. It follows the engine's rules
// (RenderStereogram) step for step: at scale 1, with a source that draws as the engine
// does, it gives the engine's picture.
#pragma once

#include <functional>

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

// A fresh dot for buffer row `row` at output column `column` (0x00RRGGBB). Called in scan
// order, once per output column that holds a fresh dot of the wide pass.
using DotSource = std::function<DWORD(int row, int column)>;

// Writes w x h pixels into `out` from `depth` (both in the engine's layout). At scale N the
// engine's rules run at N x the width with N x the period, so a depth step moves a copy by
// 1/N pixel, and each wide pixel carries the fresh dot of the position it repeats, fresh
// dots being decided per output column. Each output pixel is the whole fresh dot at the
// position of one of its N wide pixels, never a blend, so every plane keeps the fresh dots'
// levels, mean and contrast. Which of the N a row reads is its phase, spread evenly over the
// rows: a plane at separation m + f/N repeats at m + 1 pixels in about f of every N rows and
// at m in the others, so its separation averages exact to within 1/N pixel over a few rows
// while every copy's source position is exact to 1/N in each row.
void RenderScaledPass(const DWORD* depth, int w, int h, const PassParams& params,
                      const DotSource& dot, DWORD* out);

}  // namespace render
