#include "DepthConversion.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void DepthFromArgbRows(const void* scan0, ptrdiff_t strideBytes, int width, int height,
                       DWORD* depth) {
  if (scan0 == nullptr || depth == nullptr || width <= 0 || height <= 0) return;
  const unsigned char* base = static_cast<const unsigned char*>(scan0);
  for (int y = 0; y < height; ++y) {
    const uint32_t* in = reinterpret_cast<const uint32_t*>(base + (ptrdiff_t)y * strideBytes);
    DWORD* out = depth + (size_t)(height - 1 - y) * (size_t)width;
    int x = 0;
#if defined(__SSE2__)
    // Four pixels a step, all in SSE2: floor(s / 3) is (s * 43691) >> 17 for every sum up to
    // 765, and the sum fits a 16-bit lane whose upper neighbour is zero, so the high half of
    // a 16-bit product is (s * 43691) >> 16. Each step reads its
    // pixels before it writes, so `depth` may be the very memory of the rows.
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i third = _mm_set1_epi32(43691);
    for (; x + 4 <= width; x += 4) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
      const __m128i s = _mm_add_epi32(
          _mm_add_epi32(_mm_and_si128(p, low), _mm_and_si128(_mm_srli_epi32(p, 8), low)),
          _mm_and_si128(_mm_srli_epi32(p, 16), low));
      const __m128i g = _mm_srli_epi32(_mm_mulhi_epu16(s, third), 1);
      const __m128i v = _mm_or_si128(_mm_or_si128(g, _mm_slli_epi32(g, 8)), _mm_slli_epi32(g, 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), v);
    }
#endif
    for (; x < width; ++x) out[x] = DepthFromArgb(in[x]);
  }
}
