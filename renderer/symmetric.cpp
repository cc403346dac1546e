#include "symmetric.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "LaneShifts.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PLX_SYMMETRIC_X86 1
#endif

namespace render {

namespace {

constexpr int32_t kTop = 255 << 16;  // a line of sight at or above this is out of the scene

// The t loop for column x: 1 when no column within reach blocks either line of sight.
uint8_t SeenByLoop(const uint8_t* levels, int w, const VisibilityTest& test, int x) {
  const int level = levels[x];
  const int32_t step = test.step[level];
  int32_t sight = level << 16;
  // Past both ends of the row nothing can block, which bounds t by the row too.
  const int reach = std::max(x, w - 1 - x);
  for (int t = 1; t <= reach; ++t) {
    sight += step;
    if (sight >= kTop) break;
    if (x - t >= 0 && (int32_t)(levels[x - t] << 16) >= sight) return 0;
    if (x + t < w && (int32_t)(levels[x + t] << 16) >= sight) return 0;
  }
  return 1;
}

// What the quick test of VisibleColumns compares, for a row w columns wide: a line of sight
// from column x rises at least `least` a column, so a column x + t blocks it only when
// level(x + t) - t least >= level(x), that is when x's value (level(x) + (w - 1 - x) least)
// is no record of the values from the right; the same from the left with level(x) + x least.
// The slope is taken in 1/256 levels, rounded down, which only ever sends a column to the
// loop that the exact slope would have cleared; the values then fit 31 bits, and they are
// at least 1, so that 0 stands for "none".
struct QuickTest {
  int32_t least;  // in 1/256 levels
  int32_t FromRight(int level, int x, int w) const {
    return (level << 8) + (w - 1 - x) * least + 1;
  }
  int32_t FromLeft(int level, int x) const { return (level << 8) + x * least + 1; }
};

#if PLX_SYMMETRIC_X86

__attribute__((target("avx2"))) inline __m256i Levels8(const uint8_t* levels) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)levels));
}

// Whether the 32 columns from x step by more than `most` levels between neighbours: up
// (the values from the right then fall less than a column's slope, and may not be records)
// or down (the same from the left). Looks at column x + 32 too, which must lie in the row.
__attribute__((target("avx2"))) inline void Steps32(const uint8_t* levels, int x, __m256i most,
                                                    bool* up, bool* down) {
  const __m256i p = _mm256_loadu_si256((const __m256i*)(levels + x));
  const __m256i q = _mm256_loadu_si256((const __m256i*)(levels + x + 1));
  const __m256i rise = _mm256_subs_epu8(q, p), fall = _mm256_subs_epu8(p, q);
  *up = _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(rise, most), most)) != -1;
  *down = _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(fall, most), most)) != -1;
}

// VisibleColumns eight columns a step: the records by prefix maxima over the lanes. Where
// 32 columns never step by a whole least step, their values fall (from the right) or rise
// (from the left) from column to column, and all of them are records when their last one
// beats what lies beyond them: those are cleared at once.
__attribute__((target("avx2"))) void VisibleColumnsWide(const uint8_t* levels, int w,
                                                        const VisibilityTest& test,
                                                        const QuickTest& quick, uint8_t* visible,
                                                        int32_t* clearRight) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i laneSlope = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(quick.least));
  // A step of at most `most` levels a column is less than the least step.
  const int most = quick.least > 0 ? (quick.least - 1) >> 8 : -1;
  const __m256i mostBytes = _mm256_set1_epi8((char)std::min(most, 255));
  // Blocks of 32 columns that can be cleared at once: x + 33 <= w, so that Steps32 may look
  // one column further.
  const int blocks = most >= 0 && w >= 33 ? (w - 1) / 32 : 0;
  int32_t best = 0;
  // The columns after the blocks, then the blocks from the right.
  for (int x = w - 1; x >= blocks * 32; --x) {
    const int32_t a = quick.FromRight(levels[x], x, w);
    clearRight[x] = a > best;
    best = std::max(best, a);
  }
  for (int k = blocks - 1; k >= 0; --k) {
    const int x0 = 32 * k;
    bool up, down;
    Steps32(levels, x0, mostBytes, &up, &down);
    if (!up && quick.FromRight(levels[x0 + 31], x0 + 31, w) > best) {
      for (int x = x0; x < x0 + 32; ++x) clearRight[x] = 1;
      best = quick.FromRight(levels[x0], x0, w);
      continue;
    }
    __m256i carry = _mm256_set1_epi32(best);
    for (int x = x0 + 24; x >= x0; x -= 8) {
      const __m256i a =
          _mm256_sub_epi32(_mm256_add_epi32(_mm256_slli_epi32(Levels8(levels + x), 8),
                                            _mm256_set1_epi32(quick.FromRight(0, x, w))),
                           laneSlope);
      __m256i m = _mm256_max_epi32(a, LanesDown1(a));
      m = _mm256_max_epi32(m, LanesDown2(m));
      m = _mm256_max_epi32(m, LanesDown4(m));
      const __m256i after = _mm256_max_epi32(carry, LanesDown1(m));
      _mm256_storeu_si256((__m256i*)(clearRight + x),
                          _mm256_srli_epi32(_mm256_cmpgt_epi32(a, after), 31));
      carry = _mm256_max_epi32(carry, _mm256_permutevar8x32_epi32(m, _mm256_setzero_si256()));
    }
    best = _mm256_cvtsi256_si32(carry);
  }
  const uint64_t ones = 0x0101010101010101ull;
  best = 0;
  for (int k = 0; k < blocks; ++k) {
    const int x0 = 32 * k;
    bool up, down;
    Steps32(levels, x0, mostBytes, &up, &down);
    if (!down && quick.FromLeft(levels[x0], x0) > best) {
      best = quick.FromLeft(levels[x0 + 31], x0 + 31);
      for (int x = x0; x < x0 + 32; x += 8) {
        const __m256i right = _mm256_loadu_si256((const __m256i*)(clearRight + x));
        const int seen = _mm256_movemask_ps(
            _mm256_castsi256_ps(_mm256_cmpgt_epi32(right, _mm256_setzero_si256())));
        if (seen == 0xFF) {
          __builtin_memcpy(visible + x, &ones, 8);
          continue;
        }
        for (int j = 0; j < 8; ++j)
          visible[x + j] = (seen >> j) & 1 ? 1 : SeenByLoop(levels, w, test, x + j);
      }
      continue;
    }
    __m256i carry = _mm256_set1_epi32(best);
    for (int x = x0; x < x0 + 32; x += 8) {
      const __m256i b = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(Levels8(levels + x), 8),
                                                          _mm256_set1_epi32(quick.FromLeft(0, x))),
                                         laneSlope);
      __m256i m = _mm256_max_epi32(b, LanesUp1(b));
      m = _mm256_max_epi32(m, LanesUp2(m));
      m = _mm256_max_epi32(m, LanesUp4(m));
      const __m256i before = _mm256_max_epi32(carry, LanesUp1(m));
      carry = _mm256_max_epi32(carry, _mm256_permutevar8x32_epi32(m, _mm256_set1_epi32(7)));
      const __m256i clear =
          _mm256_and_si256(_mm256_cmpgt_epi32(b, before),
                           _mm256_cmpgt_epi32(_mm256_loadu_si256((const __m256i*)(clearRight + x)),
                                              _mm256_setzero_si256()));
      const int all = _mm256_movemask_ps(_mm256_castsi256_ps(clear));
      if (all == 0xFF) {
        __builtin_memcpy(visible + x, &ones, 8);
        continue;
      }
      for (int j = 0; j < 8; ++j)
        visible[x + j] = (all >> j) & 1 ? 1 : SeenByLoop(levels, w, test, x + j);
    }
    best = _mm256_cvtsi256_si32(carry);
  }
  for (int x = blocks * 32; x < w; ++x) {
    const int32_t b = quick.FromLeft(levels[x], x);
    visible[x] = b > best && clearRight[x] ? 1 : SeenByLoop(levels, w, test, x);
    best = std::max(best, b);
  }
}

#endif  // PLX_SYMMETRIC_X86

// Whether a row whose neighbours differ by at most `rise` levels is seen whole.
bool RowAllSeen(int rise, const VisibilityTest& test) {
  return (rise << 8) < (test.least >> 8);
}

// VisibleColumns for a row that RowAllSeen does not clear.
void SeenColumns(const uint8_t* levels, int w, const VisibilityTest& test, uint8_t* visible,
                 std::vector<int32_t>* work, bool wide) {
  const QuickTest quick{test.least >> 8};
  work->resize((size_t)w);
  int32_t* clearRight = work->data();
#if PLX_SYMMETRIC_X86
  if (wide) {
    VisibleColumnsWide(levels, w, test, quick, visible, clearRight);
    return;
  }
#else
  (void)wide;
#endif
  int32_t best = 0;
  for (int x = w - 1; x >= 0; --x) {
    const int32_t a = quick.FromRight(levels[x], x, w);
    clearRight[x] = a > best;
    best = std::max(best, a);
  }
  best = 0;
  for (int x = 0; x < w; ++x) {
    const int32_t b = quick.FromLeft(levels[x], x);
    visible[x] = b > best && clearRight[x] ? 1 : SeenByLoop(levels, w, test, x);
    best = std::max(best, b);
  }
}

// What every row of a pass shares: the separations and the runs of equal separation by
// nearness level, the visibility test, and the row's shape.
struct Plan {
  int w = 0, n = 1;
  int32_t wide = 0;
  // The wide pixel where ranks start: the centre column, or 0 from the left edge, which
  // ranks the pixels as a centre at 0 does.
  int32_t centre = 0;
  uint8_t flip = 0;
  int32_t separation[256] = {};  // by level
  // The levels whose separation is that of this level: a run of consecutive levels.
  uint8_t runFirst[256] = {}, runLast[256] = {};
  VisibilityTest test;
};

Plan PlanOf(const Geometry& g, int w, Start start) {
  Plan p;
  p.w = w;
  p.n = std::max(1, g.scale);
  p.wide = (int32_t)((size_t)w * (size_t)p.n);
  p.centre = start == Start::kLeft ? 0 : std::min((w / 2) * p.n, p.wide);
  // The levels are the depth bytes, or all of them reversed.
  p.flip = (uint8_t)g.level[0];
  for (int level = 0; level < 256; ++level) p.separation[level] = g.separation[level ^ p.flip];
  for (int level = 0; level < 256; ++level) {
    const bool same = level > 0 && p.separation[level - 1] == p.separation[level];
    p.runFirst[level] = same ? p.runFirst[level - 1] : (uint8_t)level;
  }
  for (int level = 255; level >= 0; --level) {
    const bool same = level < 255 && p.separation[level + 1] == p.separation[level];
    p.runLast[level] = same ? p.runLast[level + 1] : (uint8_t)level;
  }
  p.test = VisibilityTestOf(g);
  return p;
}

// A row's working memory, kept from row to row.
struct RowWork {
  std::vector<uint8_t> levels, visible;
  std::vector<int32_t> clearRight;
  std::vector<int32_t> next;                   // the chains' pointers
  std::vector<int32_t> joins;                  // links to join one by one: pairs of pixels
  std::vector<int32_t> leftFills, rightFills;  // [first, end) pairs of pixels made roots
  std::vector<DWORD> wideRow;
  std::vector<DWORD> dots;  // a run of fresh dots

  explicit RowWork(const Plan& p) {
    dots.resize((size_t)p.w);
    levels.resize((size_t)p.w);
    visible.resize((size_t)p.w);
    next.resize((size_t)p.wide);
    joins.reserve(64);
    leftFills.reserve(64);
    rightFills.reserve(64);
    wideRow.resize((size_t)p.wide);
  }
};

int32_t RankAbout(int32_t x, int32_t centre) {
  return x >= centre ? 2 * (x - centre) : 2 * (centre - x) - 1;
}

// RowChains::Join on a row's pointers ranked about `centre`.
void JoinAbout(int32_t* next, int32_t centre, int32_t a, int32_t b) {
  if (a == b) return;
  if (RankAbout(a, centre) < RankAbout(b, centre)) std::swap(a, b);
  for (int32_t k = next[a]; k != a && k != b; k = next[a]) {
    if (RankAbout(k, centre) > RankAbout(b, centre)) {
      a = k;
    } else {
      a = b;
      b = k;
    }
  }
  next[a] = b;
}

// A pixel whose pointer leads to a decided pixel takes its colour; a root holds its dot.
inline void Follow(const int32_t* next, DWORD* out, int32_t x) {
  const int32_t k = next[x];
  if (k != x) out[x] = out[k];
}

// The row's steps in plain loops.
struct PlainSteps {
  // The levels of `w` depth pixels, and the largest difference between neighbours.
  static int Levels(const DWORD* in, int w, uint8_t flip, uint8_t* levels) {
    for (int x = 0; x < w; ++x) levels[x] = (uint8_t)((in[x] & 0xFFu) ^ flip);
    int rise = 0;
    for (int x = 0; x + 1 < w; ++x) rise = std::max(rise, std::abs(levels[x + 1] - levels[x]));
    return rise;
  }
  // The first column from x on whose level lies outside [first, last] or that is hidden;
  // `visible` null when every column is seen.
  static int RunEnd(const uint8_t* levels, const uint8_t* visible, int x, int w, uint8_t first,
                    uint8_t last) {
    for (; x < w; ++x) {
      if (levels[x] < first || levels[x] > last || (visible != nullptr && visible[x] == 0))
        return x;
    }
    return w;
  }
  // next[k] = k + delta for k in [from, end).
  static void Ramp(int32_t* next, int32_t from, int32_t end, int32_t delta) {
    for (int32_t k = from; k < end; ++k) next[k] = k + delta;
  }
  // Decides what it can of the eight pixels x .. x + 7 at once: those whose pointers lead
  // into [from, to), decided already. Returns the lanes left to decide one by one (roots
  // need nothing).
  static unsigned Ready(const int32_t*, DWORD*, int32_t, int32_t, int32_t) { return 0xFF; }
  static void CopyOut(const DWORD* row, int w, DWORD* out) {
    std::memcpy(out, row, (size_t)w * sizeof(DWORD));
  }
  static void Done() {}
  static void Fetch(const DWORD*) {}
  static constexpr bool kWide = false;
};

#if PLX_SYMMETRIC_X86

struct WideSteps {
  __attribute__((target("avx2"))) static int Levels(const DWORD* in, int w, uint8_t flip,
                                                    uint8_t* levels) {
    const __m256i bytes = _mm256_set1_epi32(0xFF);
    const __m256i flips = _mm256_set1_epi8((char)flip);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int x = 0;
    for (; x + 32 <= w; x += 32) {
      const __m256i* at = (const __m256i*)(in + x);
      const __m256i a = _mm256_and_si256(_mm256_loadu_si256(at), bytes);
      const __m256i b = _mm256_and_si256(_mm256_loadu_si256(at + 1), bytes);
      const __m256i c = _mm256_and_si256(_mm256_loadu_si256(at + 2), bytes);
      const __m256i d = _mm256_and_si256(_mm256_loadu_si256(at + 3), bytes);
      // Packing works within each half: the dwords come out as a0-3 b0-3 c0-3 d0-3 a4-7 ...
      const __m256i packed =
          _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
      _mm256_storeu_si256((__m256i*)(levels + x),
                          _mm256_xor_si256(_mm256_permutevar8x32_epi32(packed, order), flips));
    }
    for (; x < w; ++x) levels[x] = (uint8_t)((in[x] & 0xFFu) ^ flip);
    __m256i most = _mm256_setzero_si256();
    x = 0;
    for (; x + 33 <= w; x += 32) {
      const __m256i p = _mm256_loadu_si256((const __m256i*)(levels + x));
      const __m256i q = _mm256_loadu_si256((const __m256i*)(levels + x + 1));
      most = _mm256_max_epu8(most, _mm256_or_si256(_mm256_subs_epu8(p, q), _mm256_subs_epu8(q, p)));
    }
    alignas(32) uint8_t lanes[32];
    _mm256_store_si256((__m256i*)lanes, most);
    int rise = 0;
    for (int i = 0; i < 32; ++i) rise = std::max(rise, (int)lanes[i]);
    for (; x + 1 < w; ++x) rise = std::max(rise, std::abs(levels[x + 1] - levels[x]));
    return rise;
  }

  __attribute__((target("avx2"))) static int RunEnd(const uint8_t* levels, const uint8_t* visible,
                                                    int x, int w, uint8_t first, uint8_t last) {
    const __m256i lo = _mm256_set1_epi8((char)first), hi = _mm256_set1_epi8((char)last);
    const __m256i one = _mm256_set1_epi8(1);
    for (; x + 32 <= w; x += 32) {
      const __m256i v = _mm256_loadu_si256((const __m256i*)(levels + x));
      __m256i in = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(v, lo), v),
                                    _mm256_cmpeq_epi8(_mm256_min_epu8(v, hi), v));
      if (visible != nullptr)
        in = _mm256_and_si256(
            in, _mm256_cmpeq_epi8(_mm256_loadu_si256((const __m256i*)(visible + x)), one));
      const unsigned out = ~(unsigned)_mm256_movemask_epi8(in);
      if (out != 0) return x + __builtin_ctz(out);
    }
    return PlainSteps::RunEnd(levels, visible, x, w, first, last);
  }

  __attribute__((target("avx2"))) static void Ramp(int32_t* next, int32_t from, int32_t end,
                                                   int32_t delta) {
    __m256i v = _mm256_add_epi32(_mm256_set1_epi32(from + delta),
                                 _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i eight = _mm256_set1_epi32(8);
    if (end - from < 8) {
      for (int32_t k = from; k < end; ++k) next[k] = k + delta;
      return;
    }
    int32_t k = from;
    for (; k + 8 <= end; k += 8) {
      _mm256_storeu_si256((__m256i*)(next + k), v);
      v = _mm256_add_epi32(v, eight);
    }
    // The last few again with the eight before them.
    if (k < end) {
      _mm256_storeu_si256((__m256i*)(next + end - 8),
                          _mm256_sub_epi32(v, _mm256_set1_epi32(k + 8 - end)));
    }
  }

  __attribute__((target("avx2"))) static unsigned Ready(const int32_t* next, DWORD* out, int32_t x,
                                                        int32_t from, int32_t to) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i targets = _mm256_loadu_si256((const __m256i*)(next + x));
    const __m256i ready = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(from), targets),
                                              _mm256_cmpgt_epi32(_mm256_set1_epi32(to), targets));
    const unsigned readyMask = (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(ready));
    const unsigned roots = (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(
        _mm256_cmpeq_epi32(targets, _mm256_add_epi32(_mm256_set1_epi32(x), lanes))));
    if (readyMask == 0) return ~roots & 0xFFu;
    const int32_t first = _mm256_cvtsi256_si32(targets);
    __m256i colours;
    if (readyMask == 0xFF &&
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(
            targets, _mm256_add_epi32(_mm256_set1_epi32(first), lanes)))) == 0xFF) {
      colours = _mm256_loadu_si256((const __m256i*)(out + first));
    } else {
      colours = _mm256_mask_i32gather_epi32(_mm256_loadu_si256((const __m256i*)(out + x)),
                                            (const int*)out, targets, ready, 4);
    }
    _mm256_storeu_si256((__m256i*)(out + x), colours);
    return ~(readyMask | roots) & 0xFFu;
  }
  // Copies a decided row out past the caches: the picture is not read again while it is
  // drawn, and its lines need not be fetched only to be overwritten.
  __attribute__((target("avx2"))) static void CopyOut(const DWORD* row, int w, DWORD* out) {
    int x = 0;
    for (; x < w && ((uintptr_t)(out + x) & 31) != 0; ++x) out[x] = row[x];
    for (; x + 8 <= w; x += 8)
      _mm256_stream_si256((__m256i*)(out + x), _mm256_loadu_si256((const __m256i*)(row + x)));
    for (; x < w; ++x) out[x] = row[x];
  }
  static void Done() { _mm_sfence(); }
  static void Fetch(const DWORD* at) { _mm_prefetch((const char*)at, _MM_HINT_T0); }
  static constexpr bool kWide = true;
};

#endif  // PLX_SYMMETRIC_X86

// One side's links of a run: key k of [from, end), the link's pixel farther from the start,
// points at k + delta. A side's keys rise from run to run but where the separation falls
// (right of the centre) or rises (left of it): keys that come back to ones linked already
// are left to `joins`, joined one by one after the row's other links. The pixels a side's
// keys skip point at themselves, roots unless a join links them, and go into `fills`.
// `last` is the side's last key so far.
template <class Steps>
inline void LinkKeys(int32_t* next, int32_t from, int32_t end, int32_t delta, int32_t* last,
                     std::vector<int32_t>* joins, std::vector<int32_t>* fills) {
  if (from <= *last) {
    const int32_t stop = std::min(end, *last + 1);
    for (int32_t k = from; k < stop; ++k) {
      joins->push_back(k);
      joins->push_back(k + delta);
    }
    from = stop;
    if (from >= end) return;
  }
  if (from > *last + 1) {
    Steps::Ramp(next, *last + 1, from, 0);
    fills->push_back(*last + 1);
    fills->push_back(from);
  }
  Steps::Ramp(next, from, end, delta);
  *last = end - 1;
}

// The pixels of `fills` ([first, end) pairs), which hold every root, take their fresh dots,
// a run of columns at a time; those that are roots no more are overwritten later. `dots`
// has room for a row's columns.
inline void DotsOfFills(const std::vector<int32_t>& fills, int row, int n, const DotSource& dot,
                        DWORD* dots, DWORD* out) {
  for (size_t i = 0; i < fills.size(); i += 2) {
    const int32_t first = fills[i], end = fills[i + 1];
    if (n == 1) {
      dot.Fill(row, first, end, out + first);
      for (int32_t x = first; x < end; ++x) out[x] &= 0x00FFFFFFu;
      continue;
    }
    const int32_t column = first / n;
    dot.Fill(row, column, (end - 1) / n + 1, dots);
    for (int32_t x = first, at = column * n, k = 0; x < end; ++x) {
      if (x - at == n) {
        at += n;
        ++k;
      }
      out[x] = dots[k] & 0x00FFFFFFu;
    }
  }
}

// The row's colours from its pointers, in order of rank: both sides outwards from the
// centre in turn while both have eight pixels left, then the rest of the longer side. Roots
// hold their dots already. Meanwhile the next row's depth, `ahead` (wide / n pixels) or
// null, is fetched a line a step: read all at once at the start of its row, its lines
// would keep that row waiting.
template <class Steps>
inline void ResolveRow(const int32_t* next, int32_t wide, int32_t c, int n, const DWORD* ahead,
                       DWORD* out) {
  // Distances d .. d + 7 on both sides in the order of rank; the lanes whose bits are set.
  auto inTurn = [&](int32_t d, unsigned right, unsigned left) {
    for (int32_t j = 0; j < 8; ++j) {
      const int32_t r = c + d + j, l = c - 1 - d - j;
      if (r < wide && ((right >> j) & 1)) Follow(next, out, r);
      if (l >= 0 && ((left >> (7 - j)) & 1)) Follow(next, out, l);
    }
  };
  // The next row's pixels fetched so far, kept about as far along as this row's: 2 d, and
  // then x, count the wide pixels decided.
  int32_t fetched = ahead != nullptr ? 0 : wide;
  const int32_t depthWidth = wide / n;
  auto fetch = [&](int32_t done) {
    if (fetched < depthWidth && done >= fetched * n) {
      Steps::Fetch(ahead + fetched);
      fetched += 16;
    }
  };
  int32_t d = 0;
  // Pixels already decided lie in [c - d, c + d).
  for (; c + d + 8 <= wide && c - d - 8 >= 0; d += 8) {
    fetch(2 * d);
    const unsigned right = Steps::Ready(next, out, c + d, c - d, c + d);
    const unsigned left = Steps::Ready(next, out, c - d - 8, c - d, c + d);
    if ((right | left) != 0) inTurn(d, right, left);
  }
  for (; d < c; d += 8) inTurn(d, 0xFF, 0xFF);
  // The left side is done: what is left of the right side only looks left.
  int32_t x = c + d;
  for (; x + 8 <= wide; x += 8) {
    fetch(x);
    for (unsigned rest = Steps::Ready(next, out, x, 0, x); rest != 0; rest &= rest - 1)
      Follow(next, out, x + __builtin_ctz(rest));
  }
  for (; x < wide; ++x) Follow(next, out, x);
}

// One buffer row `r` of the pass, into `out` (w pixels).
template <class Steps>
inline __attribute__((always_inline)) void SymmetricRow(const Plan& p, const DWORD* in,
                                                        const DWORD* ahead, int r,
                                                        const DotSource& dot, RowWork* work,
                                                        DWORD* out) {
  const int w = p.w, n = p.n;
  const int32_t wide = p.wide, c = p.centre;
  uint8_t* levels = work->levels.data();
  const uint8_t* visible = nullptr;
  if (!RowAllSeen(Steps::Levels(in, w, p.flip, levels), p.test)) {
    SeenColumns(levels, w, p.test, work->visible.data(), &work->clearRight, Steps::kWide);
    visible = work->visible.data();
  }
  int32_t* next = work->next.data();
  work->joins.clear();
  work->leftFills.clear();
  work->rightFills.clear();
  const int32_t odd = r & 1;
  // The last key linked on each side: keys left of the centre are the links' left pixels,
  // keys right of it their right pixels, each pointing at the other, nearer the start.
  int32_t lastLeft = -1, lastRight = c - 1;
  for (int x = 0; x < w;) {
    if (visible != nullptr && visible[x] == 0) {
      const void* seen = std::memchr(visible + x, 1, (size_t)(w - x));
      x = seen != nullptr ? (int)((const uint8_t*)seen - visible) : w;
      continue;
    }
    // Columns [x, end) are seen and share one separation s: wide pixel X links
    // X - half and X - half + s, for X in [first, last) where both lie in the row.
    const uint8_t level = levels[x];
    const int end = Steps::RunEnd(levels, visible, x + 1, w, p.runFirst[level], p.runLast[level]);
    const int32_t s = p.separation[level];
    const int32_t half = (s + (s & odd)) >> 1, rest = s - half;
    const int32_t first = std::max(x * n, half), last = std::min(end * n, wide - rest);
    x = end;
    if (first >= last) continue;
    // Before `split` a link's left pixel lies farther from the start than its right one
    // (left + right < 2 c) and is its key; from there on the right one is.
    const int32_t split = c + (2 * half > s ? 1 : 0);
    if (first < split) {
      LinkKeys<Steps>(next, first - half, std::min(last, split) - half, s, &lastLeft, &work->joins,
                      &work->leftFills);
    }
    if (last > split) {
      LinkKeys<Steps>(next, std::max(first, split) + rest, last + rest, -s, &lastRight,
                      &work->joins, &work->rightFills);
    }
  }
  if (lastLeft + 1 < c) {
    Steps::Ramp(next, lastLeft + 1, c, 0);
    work->leftFills.push_back(lastLeft + 1);
    work->leftFills.push_back(c);
  }
  if (lastRight + 1 < wide) {
    Steps::Ramp(next, lastRight + 1, wide, 0);
    work->rightFills.push_back(lastRight + 1);
    work->rightFills.push_back(wide);
  }
  const std::vector<int32_t>& joins = work->joins;
  for (size_t i = 0; i < joins.size(); i += 2) JoinAbout(next, c, joins[i], joins[i + 1]);
  // The row is decided in memory of its own, which stays in the cache, before it is copied
  // out: pixels are read back from it as soon as they are written.
  DWORD* row = work->wideRow.data();
  DotsOfFills(work->leftFills, r, n, dot, work->dots.data(), row);
  DotsOfFills(work->rightFills, r, n, dot, work->dots.data(), row);
  ResolveRow<Steps>(next, wide, c, n, ahead, row);
  if (n > 1) {
    SampleRow(row, w, n, r, out);
  } else {
    Steps::CopyOut(row, w, out);
  }
}

void RowsPlain(const Plan& p, const DWORD* depth, int first, int end, const DotSource& dot,
               DWORD* out) {
  RowWork work(p);
  for (int r = first; r < end; ++r) {
    const DWORD* in = depth + (size_t)r * (size_t)p.w;
    SymmetricRow<PlainSteps>(p, in, r + 1 < end ? in + p.w : nullptr, r, dot, &work,
                             out + (size_t)r * (size_t)p.w);
  }
}

#if PLX_SYMMETRIC_X86
__attribute__((target("avx2"), flatten)) void RowsWide(const Plan& p, const DWORD* depth, int first,
                                                       int end, const DotSource& dot, DWORD* out) {
  RowWork work(p);
  for (int r = first; r < end; ++r) {
    const DWORD* in = depth + (size_t)r * (size_t)p.w;
    SymmetricRow<WideSteps>(p, in, r + 1 < end ? in + p.w : nullptr, r, dot, &work,
                            out + (size_t)r * (size_t)p.w);
  }
  WideSteps::Done();
}
#endif

}  // namespace

VisibilityTest VisibilityTestOf(const Geometry& g) {
  VisibilityTest test;
  const double mu = g.depthOfField, eyes = g.eyes;
  test.least = kTop;
  for (int level = 0; level < 256; ++level) {
    const double step = 2 * (510 - mu * level) / (mu * eyes) * 65536.0;
    const double bounded = std::min(std::max(std::floor(step + 0.5), 1.0), (double)kTop);
    test.step[level] = (int32_t)bounded;
    test.least = std::min(test.least, test.step[level]);
  }
  return test;
}

void VisibleColumnsByLoop(const uint8_t* levels, int w, const VisibilityTest& test,
                          uint8_t* visible) {
  for (int x = 0; x < w; ++x) visible[x] = SeenByLoop(levels, w, test, x);
}

void VisibleColumns(const uint8_t* levels, int w, const VisibilityTest& test, uint8_t* visible,
                    std::vector<int32_t>* work, Kernels kernels) {
  if (w <= 0) return;
  // Where no two neighbours differ by a whole least step, every value of the quick test is
  // a record from both sides: the whole row is seen.
  int rise = 0;
  for (int x = 0; x + 1 < w; ++x) rise = std::max(rise, std::abs(levels[x + 1] - levels[x]));
  if (RowAllSeen(rise, test)) {
    std::fill(visible, visible + w, (uint8_t)1);
    return;
  }
  SeenColumns(levels, w, test, visible, work, kernels == Kernels::kFastest && HaveWideKernels());
}

void RenderSymmetricRows(const DWORD* depth, int w, int first, int end, const Geometry& g,
                         Start start, const DotSource& dot, DWORD* out, Kernels kernels) {
  if (w <= 0 || first >= end) return;
  const Plan plan = PlanOf(g, w, start);
#if PLX_SYMMETRIC_X86
  if (kernels == Kernels::kFastest && HaveWideKernels()) {
    RowsWide(plan, depth, first, end, dot, out);
    return;
  }
#endif
  RowsPlain(plan, depth, first, end, dot, out);
}

void RenderSymmetricPass(const DWORD* depth, int w, int h, const Geometry& g, Start start,
                         const DotSource& dot, DWORD* out, Kernels kernels) {
  RenderSymmetricRows(depth, w, 0, h, g, start, dot, out, kernels);
}

}  // namespace render
