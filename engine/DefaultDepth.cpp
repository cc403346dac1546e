#include <cmath>

#include "CGPlexidoscope.h"

void MakeDefaultDepth(DWORD* buffer, int w, int h) {
  if (buffer == nullptr || w < 1 || h < 1) return;
  const double pi = 3.141592653589793;
  // The operation order is part of the map: the values that land a hair below a grey
  // boundary (127 and 63 on a 4 x 4 map) depend on it.
  for (int y = 0; y < h; ++y) {
    const double cy = std::cos(((double)(y + 1) / h) * 2 * pi);
    DWORD* row = buffer + (size_t)(h - 1 - y) * (size_t)w;
    for (int x = 0; x < w; ++x) {
      const double cx = std::cos(((double)x / w) * 2 * pi);
      const double value = ((cx + cy) + 2.0) * 0.25 * 256.0;
      int grey = (int)value;
      if (grey > 255) grey = 255;
      if (grey < 0) grey = 0;
      row[x] = (DWORD)grey * 0x010101u;
    }
  }
}
