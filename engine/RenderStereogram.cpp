// The generation pass without a data-dependent branch per pixel.
//
// The limit rule, written as a recurrence, is limit' = max(k, limit - 1) (signed). Unrolled
// over a row it says: with t = x + k(x), the limit exceeds k at x exactly when some earlier
// pixel of the row had t' >= t. So a pixel is a copy when its t is a new record of the row's
// running maximum and t >= S (which is x >= S - k); otherwise it is a fresh dot; and a copy's
// source is column t - S. Whether a pixel is fresh is then a comparison against a running
// maximum, which vector lanes compute with a prefix maximum, and the pixel's value is a
// select between both candidates.
//
// The draws: the generator steps from its state s to a*s + c, so the state after j draws is
// A(j)*s + C(j). A block of pixels takes its dots from the candidates A(j)*s + C(j) for
// j = 1, 2, ... in the order of its fresh pixels, and moves the state on by the number of
// fresh pixels it holds: the same draws, in the same order, as one rand() per fresh dot.
#include <atomic>
#include <cstdint>

#include "CGPlexidoscope.h"
#include "RenderForm.h"
#include "LaneShifts.h"
#include "win32/crt.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PLX_RENDER_X86 1
#endif

namespace {

// The highest form a pass may take (UseRenderFormsUpTo).
std::atomic<RenderForm> g_highestForm{RenderForm::Avx512};

inline DWORD GreyOf(uint32_t state) {
  return ((DWORD)_rand_value(state) & 0xFFu) * 0x010101u;
}

// What a row needs: the effective period S and the shift of each depth byte.
struct Params {
  uint32_t S;
  uint32_t shift[256];
  uint32_t maxShift;
  // Divisor and inversion, for passes that compute the shift instead of looking it up.
  uint32_t div;
  bool invert;
};

// Columns [x0, width) of one row, pixel by pixel, continuing from the row's running maximum
// `best` of x + k; returns the generator's state after the row's draws. The selects keep the
// cost the same whichever way a pixel goes.
uint32_t RowScalar(const Params& p, const DWORD* in, DWORD* o, uint64_t x0, uint64_t width,
                   uint64_t best, uint32_t s) {
  uint64_t x = x0;
  if (x == 0 && width > 0) {
    // The first pixel of a row is always fresh (k < S), and it is what the loop below reads
    // in place of a source while a pixel has none.
    s = _rand_next_state(s);
    o[0] = GreyOf(s);
    best = p.shift[in[0] & 0xFFu];
    x = 1;
  }
  for (; x < width; ++x) {
    const uint64_t t = x + p.shift[in[x] & 0xFFu];
    const bool copy = (t > best) & (t >= p.S);
    best = t > best ? t : best;
    const DWORD copied = o[copy ? t - p.S : 0];
    const uint32_t next = _rand_next_state(s);
    const uint32_t keep = 0u - (uint32_t)copy;
    o[x] = (copied & keep) | (GreyOf(next) & ~keep);
    s = (s & keep) | (next & ~keep);
  }
  return s;
}

#if PLX_RENDER_X86

// Eight pixels a step. Needs every separation to be at least 8, so that a copy's source lies
// before the step's first pixel, and rows short enough for x + k to fit in 31 bits.
struct Wide {
  // State after j + 1 draws from s: mul[j] * s + add[j], j = 0..7; mulBy[n] and addBy[n]
  // move the state on by n draws, n = 0..8.
  alignas(32) uint32_t mul[8];
  alignas(32) uint32_t add[8];
  uint32_t mulBy[9];
  uint32_t addBy[9];
  // For each pattern of fresh lanes, lane i's draw among them (how many fresh lanes precede
  // it).
  alignas(8) uint8_t rank[256][8];

  Wide() {
    uint32_t zero = 0, one = 1;  // images of 0 and 1 under n steps: c(n) and a(n) + c(n)
    mulBy[0] = 1;
    addBy[0] = 0;
    for (int n = 1; n <= 8; ++n) {
      zero = _rand_next_state(zero);
      one = _rand_next_state(one);
      mulBy[n] = one - zero;
      addBy[n] = zero;
      mul[n - 1] = mulBy[n];
      add[n - 1] = addBy[n];
    }
    for (int f = 0; f < 256; ++f) {
      int before = 0;
      for (int i = 0; i < 8; ++i) {
        rank[f][i] = (uint8_t)before;
        before += (f >> i) & 1;
      }
    }
  }
};

const Wide& WideTables() {
  static const Wide tables;
  return tables;
}


// kPow2Div: the divisor is 1 << p.div's log, so the shift is computed with shifts instead of
// read from the table.
template <bool kPow2Div>
__attribute__((target("avx2,popcnt"))) uint32_t RowsWide(const Params& p, const DWORD* depth,
                                                          DWORD* out, size_t width, size_t rows,
                                                          uint32_t s) {
  const Wide& tb = WideTables();
  const __m256i mul = _mm256_load_si256((const __m256i*)tb.mul);
  const __m256i add = _mm256_load_si256((const __m256i*)tb.add);
  const __m256i byteMask = _mm256_set1_epi32(0xFF);
  const __m256i invert = _mm256_set1_epi32(p.invert ? 0xFF : 0);
  const __m256i period = _mm256_set1_epi32((int)p.S);
  const __m256i periodLess1 = _mm256_set1_epi32((int)p.S - 1);
  const __m256i step = _mm256_set1_epi32(8);
  const __m256i lastLane = _mm256_set1_epi32(7);
  // Copies byte 2 of each lane (the draw's low 8 bits) into bytes 0..2 and clears byte 3.
  const __m256i grey = _mm256_setr_epi8(2, 2, 2, -1, 6, 6, 6, -1, 10, 10, 10, -1, 14, 14, 14, -1,
                                        2, 2, 2, -1, 6, 6, 6, -1, 10, 10, 10, -1, 14, 14, 14, -1);
  const __m128i divShift = _mm_cvtsi32_si128(__builtin_ctz(p.div));
  const int* shiftTable = (const int*)p.shift;
  const size_t wideEnd = width & ~(size_t)7;

  for (size_t r = 0; r < rows; ++r) {
    const DWORD* in = depth + r * width;
    DWORD* o = out + r * width;
    __m256i column = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Running maximum of x + k over the row so far. Zero stands for "none": every t is at
    // least 0, and at x = 0 the pixel is fresh through t < S whatever the maximum says.
    __m256i best = _mm256_setzero_si256();
    for (size_t x = 0; x < wideEnd; x += 8) {
      const __m256i d = _mm256_and_si256(_mm256_loadu_si256((const __m256i*)(in + x)), byteMask);
      __m256i k;
      if (kPow2Div) {
        const __m256i v = _mm256_xor_si256(d, invert);
        k = _mm256_srl_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(v, period), 8), divShift);
      } else {
        k = _mm256_i32gather_epi32(shiftTable, d, 4);
      }
      const __m256i t = _mm256_add_epi32(column, k);
      column = _mm256_add_epi32(column, step);

      // A smooth depth has long runs of one shift: eight copies from one distance back,
      // which a single load serves (the rule gives exactly that when every lane shares the
      // last lane's shift and the first lane is a copy). Random depth never takes this.
      const __m256i lastK = _mm256_permutevar8x32_epi32(k, lastLane);
      const __m256i whole =
          _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi32(k, lastK), _mm256_cmpgt_epi32(t, best)),
                           _mm256_cmpgt_epi32(t, periodLess1));
      if (_mm256_movemask_ps(_mm256_castsi256_ps(whole)) == 0xFF) {
        const size_t sep = p.S - p.shift[in[x + 7] & 0xFFu];
        _mm256_storeu_si256((__m256i*)(o + x), _mm256_loadu_si256((const __m256i*)(o + x - sep)));
        best = _mm256_permutevar8x32_epi32(t, lastLane);
        continue;
      }

      // Inclusive prefix maximum of t over the lanes, then the maximum before each lane.
      __m256i m = _mm256_max_epi32(t, LanesUp1(t));
      m = _mm256_max_epi32(m, LanesUp2(m));
      m = _mm256_max_epi32(m, LanesUp4(m));
      const __m256i before = _mm256_max_epi32(best, LanesUp1(m));
      best = _mm256_max_epi32(best, _mm256_permutevar8x32_epi32(m, lastLane));

      const __m256i copy =
          _mm256_and_si256(_mm256_cmpgt_epi32(t, before), _mm256_cmpgt_epi32(t, periodLess1));
      const unsigned fresh = ~(unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(copy)) & 0xFFu;

      // The candidates after 1..8 draws, handed out to the fresh lanes in order.
      const __m256i states =
          _mm256_add_epi32(_mm256_mullo_epi32(mul, _mm256_set1_epi32((int)s)), add);
      const __m256i rank =
          _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)tb.rank[fresh]));
      const __m256i dots = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(states, rank), grey);
      const int n = __builtin_popcount(fresh);
      s = tb.mulBy[n] * s + tb.addBy[n];

      // Copied lanes read their source, already written: it lies at least 8 columns back.
      // Fresh lanes keep their dot and read nothing.
      const __m256i px =
          _mm256_mask_i32gather_epi32(dots, (const int*)o, _mm256_sub_epi32(t, period), copy, 4);
      _mm256_storeu_si256((__m256i*)(o + x), px);
    }
    if (wideEnd < width) {
      // The row's last few columns go on from the running maximum so far.
      alignas(32) int32_t lanes[8];
      _mm256_store_si256((__m256i*)lanes, best);
      s = RowScalar(p, in, o, wideEnd, width, (uint64_t)(uint32_t)lanes[0], s);
    }
  }
  return s;
}

// The same steps with AVX-512's masks and two-table permutes, where the copy lanes' sources
// come from a window of the 32 columns [x - S, x - S + 32): a copy lane's source is column
// x + lane + k - S, and lane + k < 8 + maxShift <= 32. Needs maxShift <= 24 and S >= 24 (the
// window then ends within the step's own columns) besides what RowsWide needs. The window's
// columns at or after x are not yet written; no copy lane selects them.
template <bool kPow2Div>
__attribute__((target("avx2,avx512f,avx512vl,popcnt"))) uint32_t RowsWindow(
    const Params& p, const DWORD* depth, DWORD* out, size_t width, size_t rows, uint32_t s) {
  const Wide& tb = WideTables();
  const __m256i mul = _mm256_load_si256((const __m256i*)tb.mul);
  const __m256i add = _mm256_load_si256((const __m256i*)tb.add);
  const __m256i byteMask = _mm256_set1_epi32(0xFF);
  const __m256i invert = _mm256_set1_epi32(p.invert ? 0xFF : 0);
  const __m256i period = _mm256_set1_epi32((int)p.S);
  const __m256i periodLess1 = _mm256_set1_epi32((int)p.S - 1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i step = _mm256_set1_epi32(8);
  const __m256i lastLane = _mm256_set1_epi32(7);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i sixteen = _mm256_set1_epi32(16);
  const __m256i grey = _mm256_setr_epi8(2, 2, 2, -1, 6, 6, 6, -1, 10, 10, 10, -1, 14, 14, 14, -1,
                                        2, 2, 2, -1, 6, 6, 6, -1, 10, 10, 10, -1, 14, 14, 14, -1);
  const __m128i divShift = _mm_cvtsi32_si128(__builtin_ctz(p.div));
  const int* shiftTable = (const int*)p.shift;
  const size_t wideEnd = width & ~(size_t)7;

  for (size_t r = 0; r < rows; ++r) {
    const DWORD* in = depth + r * width;
    DWORD* o = out + r * width;
    __m256i column = lanes;
    __m256i best = zero;
    for (size_t x = 0; x < wideEnd; x += 8) {
      const __m256i d = _mm256_and_si256(_mm256_loadu_si256((const __m256i*)(in + x)), byteMask);
      __m256i k;
      if (kPow2Div) {
        const __m256i v = _mm256_xor_si256(d, invert);
        k = _mm256_srl_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(v, period), 8), divShift);
      } else {
        k = _mm256_i32gather_epi32(shiftTable, d, 4);
      }
      const __m256i t = _mm256_add_epi32(column, k);
      column = _mm256_add_epi32(column, step);

      // Eight copies from one distance back, as in RowsWide.
      const __mmask8 whole = _mm256_mask_cmpgt_epi32_mask(
          _mm256_mask_cmpgt_epi32_mask(
              _mm256_cmpeq_epi32_mask(k, _mm256_permutexvar_epi32(lastLane, k)), t, best),
          t, periodLess1);
      if (whole == 0xFF) {
        const size_t sep = p.S - p.shift[in[x + 7] & 0xFFu];
        _mm256_storeu_si256((__m256i*)(o + x), _mm256_loadu_si256((const __m256i*)(o + x - sep)));
        best = _mm256_permutexvar_epi32(lastLane, t);
        continue;
      }

      __m256i m = _mm256_max_epi32(t, _mm256_alignr_epi32(t, zero, 7));
      m = _mm256_max_epi32(m, _mm256_alignr_epi32(m, zero, 6));
      m = _mm256_max_epi32(m, _mm256_alignr_epi32(m, zero, 4));
      const __m256i before = _mm256_max_epi32(best, _mm256_alignr_epi32(m, zero, 7));
      best = _mm256_max_epi32(best, _mm256_permutexvar_epi32(lastLane, m));

      const __mmask8 copy =
          _mm256_mask_cmpgt_epi32_mask(_mm256_cmpgt_epi32_mask(t, before), t, periodLess1);
      const __mmask8 fresh = (__mmask8)~copy;

      const __m256i states =
          _mm256_add_epi32(_mm256_mullo_epi32(mul, _mm256_set1_epi32((int)s)), add);
      const __m256i dots = _mm256_shuffle_epi8(_mm256_maskz_expand_epi32(fresh, states), grey);
      const int n = __builtin_popcount((unsigned)fresh);
      s = tb.mulBy[n] * s + tb.addBy[n];

      __m256i px;
      if (x >= p.S) {
        // Two 16-column halves of the window, each looked up with a two-register permute;
        // bit 4 of the index picks the half.
        const DWORD* window = o + x - p.S;
        const __m256i index = _mm256_add_epi32(lanes, k);
        const __m256i near = _mm256_permutex2var_epi32(
            _mm256_loadu_si256((const __m256i*)window), index,
            _mm256_loadu_si256((const __m256i*)(window + 8)));
        const __m256i far = _mm256_permutex2var_epi32(
            _mm256_loadu_si256((const __m256i*)(window + 16)), index,
            _mm256_loadu_si256((const __m256i*)(window + 24)));
        const __m256i from =
            _mm256_mask_blend_epi32(_mm256_test_epi32_mask(index, sixteen), near, far);
        px = _mm256_mask_blend_epi32(copy, dots, from);
      } else {
        // The row's first columns: the window would start before the row.
        px = _mm256_mmask_i32gather_epi32(dots, copy, _mm256_sub_epi32(t, period), (const int*)o,
                                          4);
      }
      _mm256_storeu_si256((__m256i*)(o + x), px);
    }
    if (wideEnd < width) {
      alignas(32) int32_t last[8];
      _mm256_store_si256((__m256i*)last, best);
      s = RowScalar(p, in, o, wideEnd, width, (uint64_t)(uint32_t)last[0], s);
    }
  }
  return s;
}

bool HaveAvx512() {
  static const bool have = __builtin_cpu_supports("avx512f") &&
                           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx2") &&
                           __builtin_cpu_supports("popcnt");
  return have;
}

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  return have;
}

#endif  // PLX_RENDER_X86

}  // namespace

bool UseRenderFormsUpTo(RenderForm highest) {
  g_highestForm.store(highest, std::memory_order_relaxed);
  switch (highest) {
    case RenderForm::Scalar:
      return true;
#if PLX_RENDER_X86
    case RenderForm::Avx2:
      return HaveAvx2();
    case RenderForm::Avx512:
      return HaveAvx512();
#endif
    default:
      return false;
  }
}

namespace {

// The pass's parameters; false when the period or divisor leave every pixel a fresh dot
// (beyond these bounds the shift arithmetic would divide by zero or overflow, so the
// picture is plain noise rather than undefined).
bool MakeParams(const CGPlexidoscope* state, Params* p) {
  const int period = state->period;
  const int div = state->depth_div;
  if (period < 1 || period > (1 << 22) || div < 1) return false;
  p->S = (uint32_t)period;
  if (state->invert) p->S = (uint32_t)(period - ((period * 255) / 256) / div);
  p->div = (uint32_t)div;
  p->invert = state->invert;
  p->maxShift = 0;
  for (uint32_t d = 0; d < 256; ++d) {
    const uint32_t v = state->invert ? 255u - d : d;
    p->shift[d] = ((v * p->S) >> 8) / (uint32_t)div;
    if (p->shift[d] > p->maxShift) p->maxShift = p->shift[d];
  }
  return true;
}

}  // namespace

void CountFreshDots(const CGPlexidoscope* state, int w, int first, int rows, uint32_t* counts) {
  if (state == nullptr || state->pDepth == nullptr || w <= 0 || rows <= 0) return;
  Params p;
  if (!MakeParams(state, &p)) {
    for (int r = 0; r < rows; ++r) counts[r] = (uint32_t)w;
    return;
  }
  for (int r = 0; r < rows; ++r) {
    // RowScalar's rule: a pixel is a copy when its x + k is a new record of the row and
    // reaches S; the first pixel is always fresh.
    const DWORD* in = state->pDepth + (size_t)(first + r) * (size_t)w;
    uint64_t best = p.shift[in[0] & 0xFFu];
    uint32_t fresh = 1;
    for (uint64_t x = 1; x < (uint64_t)w; ++x) {
      const uint64_t t = x + p.shift[in[x] & 0xFFu];
      fresh += (uint32_t)!((t > best) & (t >= p.S));
      best = t > best ? t : best;
    }
    counts[r] = fresh;
  }
}

uint32_t AdvanceGenerator(uint32_t s, uint64_t draws) {
  // The step s -> a s + c, squared as often as the count has bits.
  uint32_t mul = 1, add = 0;                     // the map so far
  uint32_t stepMul = 214013u, stepAdd = 2531011u;  // the step, raised to a power of two
  for (; draws != 0; draws >>= 1) {
    if (draws & 1) {
      mul *= stepMul;
      add = add * stepMul + stepAdd;
    }
    stepAdd = stepAdd * stepMul + stepAdd;
    stepMul *= stepMul;
  }
  return mul * s + add;
}

uint32_t RenderStereogramFrom(const CGPlexidoscope* state, DWORD* out, int w, int h,
                              uint32_t s) {
  return RenderStereogramRows(state, out, w, 0, h, s);
}

uint32_t RenderStereogramRows(const CGPlexidoscope* state, DWORD* out, int w, int first, int h,
                              uint32_t s) {
  if (state == nullptr || state->pDepth == nullptr || out == nullptr || w <= 0 || h <= 0 ||
      first < 0)
    return s;
  const DWORD* depth = state->pDepth + (size_t)first * (size_t)w;
  out += (size_t)first * (size_t)w;
  const size_t width = (size_t)w;
  const size_t pixels = width * (size_t)h;

  Params p;
  if (!MakeParams(state, &p)) {
    for (size_t i = 0; i < pixels; ++i) {
      s = _rand_next_state(s);
      out[i] = GreyOf(s);
    }
    return s;
  }
  // Every shift is below S, so a separation is at least 1 and a copy source always lies
  // to the left of the pixel being written.

#if PLX_RENDER_X86
  const RenderForm highest = g_highestForm.load(std::memory_order_relaxed);
  const bool wide = p.S - p.maxShift >= 8 && width <= ((size_t)1 << 30);
  const bool pow2 = (p.div & (p.div - 1)) == 0;
  if (highest >= RenderForm::Avx512 && wide && p.maxShift <= 24 && p.S >= 24 && HaveAvx512()) {
    return pow2 ? RowsWindow<true>(p, depth, out, width, (size_t)h, s)
                : RowsWindow<false>(p, depth, out, width, (size_t)h, s);
  }
  if (highest >= RenderForm::Avx2 && wide && HaveAvx2()) {
    return pow2 ? RowsWide<true>(p, depth, out, width, (size_t)h, s)
                : RowsWide<false>(p, depth, out, width, (size_t)h, s);
  }
#endif
  for (size_t r = 0; r < (size_t)h; ++r) {
    s = RowScalar(p, depth + r * width, out + r * width, 0, width, 0, s);
  }
  return s;
}

void RenderStereogram(const CGPlexidoscope* state, DWORD* out, int w, int h) {
  _set_rand_state(RenderStereogramFrom(state, out, w, h, _get_rand_state()));
}
