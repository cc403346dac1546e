// The pixel buffers the renderer passes between reading, drawing and writing. Both use the
// engine's layout: width x height values 0x00RRGGBB, rows bottom-up (row 0 is the picture's
// bottom row), stride exactly the width.
#pragma once

#include <cstdint>
#include <vector>

#include "win32/types.h"

namespace render {

// Grey depth values g * 0x010101, as the viewer's loader makes them.
struct DepthMap {
  int width = 0;
  int height = 0;
  std::vector<DWORD> pixels;
};

// A stereogram. `colour` false: every pixel is grey (R = G = B), so writers may store one
// channel.
struct Picture {
  int width = 0;
  int height = 0;
  bool colour = false;
  std::vector<DWORD> pixels;
};

// A pattern image: width x height 0xAARRGGBB pixels, row 0 at the top (the image layer's
// order).
struct Pattern {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

}  // namespace render
