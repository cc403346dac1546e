#include "DepthConversion.h"

void DepthFromArgbRows(const void* scan0, ptrdiff_t strideBytes, int width, int height,
                       DWORD* depth) {
  if (scan0 == nullptr || depth == nullptr || width <= 0 || height <= 0) return;
  const unsigned char* base = static_cast<const unsigned char*>(scan0);
  for (int y = 0; y < height; ++y) {
    const uint32_t* in = reinterpret_cast<const uint32_t*>(base + (ptrdiff_t)y * strideBytes);
    DWORD* out = depth + (size_t)(height - 1 - y) * (size_t)width;
    // floor(s / 3) as (s * 43691) >> 17 is exact for every s up to 765 and, unlike the
    // division, vectorises.
    for (int x = 0; x < width; ++x) {
      const uint32_t p = in[x];
      const uint32_t s = ((p >> 16) & 0xFFu) + ((p >> 8) & 0xFFu) + (p & 0xFFu);
      out[x] = ((s * 43691u) >> 17) * 0x010101u;
    }
  }
}
