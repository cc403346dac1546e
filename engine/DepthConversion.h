// The depth of an image pixel, as the loader reads it.
#pragma once

#include <cstdint>

#include "win32/types.h"

// The depth-buffer value of a 32-bit ARGB pixel: the grey level floor((R + G + B) / 3) times
// 0x010101. Alpha is ignored.
inline DWORD DepthFromArgb(uint32_t argb) {
  return ((((argb >> 16) & 0xFFu) + ((argb >> 8) & 0xFFu) + (argb & 0xFFu)) / 3u) * 0x010101u;
}
