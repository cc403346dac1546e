// A renderer-side generation pass for the variants the engine's pass cannot draw: fresh
// dots taken from a caller's source (a pattern, dots that stay whole when oversampled) and
// a pass at several times the width averaged back down. It follows the engine's rules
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
// order, once per fresh dot of the wide pass, so several calls may ask for one column.
using DotSource = std::function<DWORD(int row, int column)>;

// Writes w x h pixels into `out` from `depth` (both in the engine's layout). At scale N the
// depth is stretched to N x w, the period becomes N x period, so a depth step moves a dot
// by 1/N pixel; each output pixel is the rounded mean, per channel, of its N wide pixels.
void RenderScaledPass(const DWORD* depth, int w, int h, const PassParams& params,
                      const DotSource& dot, DWORD* out);

}  // namespace render
