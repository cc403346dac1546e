// The stereogram engine: its state, the built-in depth map and the generation pass.
//
// Pixel buffers (depth buffer, output buffer) hold width x height 32-bit values
// 0x00RRGGBB, rows bottom-up (row 0 is the picture's bottom row), stride exactly the
// width; a grey level g is g * 0x010101.
#pragma once

#include <atomic>

#include "win32/types.h"

class CKCG;

class CGPlexidoscope {
 public:
  constexpr CGPlexidoscope() = default;

  // The running view's surface; owned. Null while no view runs.
  CKCG* pcg = nullptr;
  // Wanted view size: width right - left, height bottom - top; left and top stay 0.
  RECT rcView = {0, 0, 960, 640};
  // Id of the surface's base layer, which shows the stereogram.
  int layer_base = 0;
  // The depth buffer, owned (array new), of the surface's size while a view runs.
  DWORD* pDepth = nullptr;
  // Divides the scaled depth into a shift; must be positive.
  int depth_div = 4;
  // Base repeat width in pixels; must be positive.
  int period = 100;
  // True once the current stereogram is generated. The draw thread tests and sets it, the
  // UI thread only clears it; no lock is needed for that pattern.
  std::atomic<bool> done{false};
  // Inverted depth (bright is far).
  bool invert = false;
};

// Fills `buffer` (w x h values, both at least 1; null or smaller sizes do nothing) with the
// built-in depth map: one cosine period each way, darkest at the centre, brightest (255)
// at the left end of the bottom row.
void MakeDefaultDepth(DWORD* buffer, int w, int h);

// Writes a random-dot stereogram of state->pDepth (w x h, the same size as `out`) into
// every pixel of `out`. Fresh dots take one std::rand() draw each, in scan order (row by
// row, left to right), so the same generator state gives the same picture. Every output
// pixel is grey with a zero top byte. Does nothing for a null state, depth or output, or a
// non-positive size; with a non-positive period or depth_div every pixel is a fresh dot.
void RenderStereogram(const CGPlexidoscope* state, DWORD* out, int w, int h);
