// The depth of an image pixel, as the loader reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/types.h"

// The depth-buffer value of a 32-bit ARGB pixel: the grey level floor((R + G + B) / 3) times
// 0x010101. Alpha is ignored.
inline DWORD DepthFromArgb(uint32_t argb) {
  return ((((argb >> 16) & 0xFFu) + ((argb >> 8) & 0xFFu) + (argb & 0xFFu)) / 3u) * 0x010101u;
}

// Converts a top-down picture of 32-bit ARGB pixels (`height` rows of `width` pixels, row 0
// the picture's top, rows `strideBytes` apart, as a GDI+ lock gives them) into `depth`, a
// buffer of the same size in the engine's layout (bottom-up, stride `width`), by the grey
// rule of DepthFromArgb.
void DepthFromArgbRows(const void* scan0, ptrdiff_t strideBytes, int width, int height,
                       DWORD* depth);
