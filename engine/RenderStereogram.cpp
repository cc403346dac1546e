#include <cstdint>
#include <cstdlib>

#include "CGPlexidoscope.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline DWORD FreshDot() {
  return ((DWORD)std::rand() & 0xFFu) * 0x010101u;
}

}  // namespace

void RenderStereogram(const CGPlexidoscope* state, DWORD* out, int w, int h) {
  if (state == nullptr || state->pDepth == nullptr || out == nullptr || w <= 0 || h <= 0) return;
  const DWORD* depth = state->pDepth;
  const size_t width = (size_t)w;
  const size_t pixels = width * (size_t)h;

  // Beyond these bounds the shift arithmetic would divide by zero or overflow; the picture
  // is then plain noise rather than undefined.
  const int period = state->period;
  const int div = state->depth_div;
  if (period < 1 || period > (1 << 22) || div < 1) {
    for (size_t i = 0; i < pixels; ++i) out[i] = FreshDot();
    return;
  }

  uint32_t S = (uint32_t)period;
  if (state->invert) S = (uint32_t)(period - ((period * 255) / 256) / div);

  // The shift of every depth byte, so that the pass needs no division per pixel.
  uint32_t shift[256];
  for (uint32_t d = 0; d < 256; ++d) {
    const uint32_t v = state->invert ? 255u - d : d;
    shift[d] = ((v * S) >> 8) / (uint32_t)div;
  }
  // Every shift is below S, so a separation is at least 1 and a copy source always lies
  // to the left of the pixel being written.

  // The shift grows (or, inverted, falls) with the depth byte, so the bytes of one shift
  // form an interval; a run of equal shift is then found by two comparisons per pixel.
  uint8_t runLo[256];
  uint8_t runHi[256];
  for (uint32_t d = 0; d < 256;) {
    uint32_t e = d;
    while (e + 1 < 256 && shift[e + 1] == shift[d]) ++e;
    for (uint32_t i = d; i <= e; ++i) {
      runLo[i] = (uint8_t)d;
      runHi[i] = (uint8_t)e;
    }
    d = e + 1;
  }

  for (size_t r = 0; r < (size_t)h; ++r) {
    const DWORD* in = depth + r * width;
    DWORD* o = out + r * width;
    uint32_t limit = shift[in[0] & 0xFFu];
    size_t x = 0;
    while (x < width) {
      const uint32_t k = shift[in[x] & 0xFFu];
      if (limit > k) {
        // The shift fell: as many fresh dots as it fell by.
        o[x++] = FreshDot();
        --limit;
        continue;
      }
      limit = k;
      const size_t sep = S - k;
      if (x < sep) {
        o[x++] = FreshDot();
        continue;
      }
      // A run of equal shift copies from one fixed distance back. The pixels copied are
      // all written earlier in this pass and grey with a zero top byte already, so copying
      // four at a time (safe while the distance is at least four) gives what a pixel-by-
      // pixel copy with the top byte cleared would.
      const uint32_t lo = runLo[in[x] & 0xFFu];
      const uint32_t hi = runHi[in[x] & 0xFFu];
#if defined(__SSE2__)
      if (sep >= 4) {
        const __m128i byteMask = _mm_set1_epi32(0xFF);
        const __m128i below = _mm_set1_epi32((int)lo - 1);
        const __m128i above = _mm_set1_epi32((int)hi + 1);
        while (x + 4 <= width) {
          const __m128i d = _mm_and_si128(_mm_loadu_si128((const __m128i*)(in + x)), byteMask);
          const __m128i same = _mm_and_si128(_mm_cmpgt_epi32(d, below), _mm_cmplt_epi32(d, above));
          if (_mm_movemask_epi8(same) != 0xFFFF) break;
          _mm_storeu_si128((__m128i*)(o + x), _mm_loadu_si128((const __m128i*)(o + x - sep)));
          x += 4;
        }
      }
#endif
      while (x < width && (in[x] & 0xFFu) - lo <= hi - lo) {
        o[x] = o[x - sep];
        ++x;
      }
    }
  }
}
