#include "symmetric.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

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

// For each depth byte, the first and last depth bytes with its separation: separations
// never rise with nearness, so those with one separation form one run.
struct SeparationRuns {
  int first[256];
  int last[256];
  explicit SeparationRuns(const Geometry& g) {
    for (int d = 0; d < 256; ++d) {
      first[d] = d > 0 && g.separation[d - 1] == g.separation[d] ? first[d - 1] : d;
    }
    for (int d = 255; d >= 0; --d) {
      last[d] = d < 255 && g.separation[d + 1] == g.separation[d] ? last[d + 1] : d;
    }
  }
};

// One column's links in the plain way: each of its wide pixels links its two partners.
inline void LinkColumn(const Geometry& g, const DWORD* in, const uint8_t* visible, int x, int n,
                       int32_t rowOdd, int32_t wide, RowChains* chains) {
  if (!visible[x]) return;
  const int32_t s = g.separation[in[x] & 0xFFu];
  const int32_t half = (s + (s & rowOdd)) / 2;
  const int32_t first = x * n;
  for (int32_t X = first; X < first + n; ++X) {
    const int32_t left = X - half, right = left + s;
    if (left < 0) continue;
    if (right >= wide) break;
    chains->Join(left, right);
  }
}

#if PLX_SYMMETRIC_X86


__attribute__((target("avx2"))) inline __m256i Levels8(const uint8_t* levels) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)levels));
}

// VisibleColumns eight columns a step: the records by prefix maxima over the lanes.
__attribute__((target("avx2"))) void VisibleColumnsWide(const uint8_t* levels, int w,
                                                        const VisibilityTest& test,
                                                        const QuickTest& quick, uint8_t* visible,
                                                        int32_t* clearRight) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i laneSlope = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(quick.least));
  __m256i carry = _mm256_setzero_si256();
  int i = w;
  for (; i >= 8; i -= 8) {
    const int x = i - 8;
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
  int32_t best = _mm256_cvtsi256_si32(carry);
  for (int x = i - 1; x >= 0; --x) {
    const int32_t a = quick.FromRight(levels[x], x, w);
    clearRight[x] = a > best;
    best = std::max(best, a);
  }
  carry = _mm256_setzero_si256();
  int x = 0;
  for (; x + 8 <= w; x += 8) {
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
      const uint64_t ones = 0x0101010101010101ull;
      __builtin_memcpy(visible + x, &ones, 8);
      continue;
    }
    for (int j = 0; j < 8; ++j)
      visible[x + j] = (all >> j) & 1 ? 1 : SeenByLoop(levels, w, test, x + j);
  }
  best = _mm256_cvtsi256_si32(carry);
  for (; x < w; ++x) {
    const int32_t b = quick.FromLeft(levels[x], x);
    visible[x] = b > best && clearRight[x] ? 1 : SeenByLoop(levels, w, test, x);
    best = std::max(best, b);
  }
}

// The links of a row at scale 1, eight columns a step. Each link's pointer goes from its
// pixel farther from the start to the nearer one; where those pixels are consecutive over
// lanes (one half separation, one direction), the ones still unlinked are linked with one
// store. Up to two such groups a step (a change of separation, the centre) go in this way;
// the other links are joined one by one. Joins merge the chains of their pixels, so the
// chains, and the picture, do not depend on the order in which they are made. Columns whose
// depth bytes all lie in one run of equal separations take theirs without a gather.
__attribute__((target("avx2"))) void LinkRowWide(const Geometry& g, const SeparationRuns& runs,
                                                 const DWORD* in, const uint8_t* visible, int w,
                                                 int32_t rowOdd, RowChains* chains, int32_t* next) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i odd = _mm256_set1_epi32(rowOdd);
  const __m256i width = _mm256_set1_epi32(w);
  const __m256i bytes = _mm256_set1_epi32(0xFF);
  const __m256i zero = _mm256_setzero_si256();
  // Pointers go rightwards where left + right < 2 centre, from a centre start.
  const __m256i twiceCentre = _mm256_set1_epi32(chains->fromCentre() ? 2 * chains->centre() : 0);
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    const __m256i seen = _mm256_cmpgt_epi32(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(visible + x))), zero);
    if (_mm256_testz_si256(seen, seen)) continue;
    const __m256i d = _mm256_and_si256(_mm256_loadu_si256((const __m256i*)(in + x)), bytes);
    const int d0 = (int)(in[x] & 0xFFu);
    const __m256i inRun =
        _mm256_and_si256(_mm256_cmpgt_epi32(d, _mm256_set1_epi32(runs.first[d0] - 1)),
                         _mm256_cmpgt_epi32(_mm256_set1_epi32(runs.last[d0] + 1), d));
    __m256i s, half;
    if (_mm256_movemask_ps(_mm256_castsi256_ps(inRun)) == 0xFF) {
      const int32_t s0 = g.separation[d0];
      s = _mm256_set1_epi32(s0);
      half = _mm256_set1_epi32((s0 + (s0 & rowOdd)) / 2);
    } else {
      s = _mm256_i32gather_epi32(g.separation, d, 4);
      half = _mm256_srli_epi32(_mm256_add_epi32(s, _mm256_and_si256(s, odd)), 1);
    }
    const __m256i left = _mm256_sub_epi32(_mm256_add_epi32(_mm256_set1_epi32(x), lanes), half);
    const __m256i right = _mm256_add_epi32(left, s);
    const __m256i linking = _mm256_andnot_si256(
        _mm256_cmpgt_epi32(zero, left), _mm256_and_si256(seen, _mm256_cmpgt_epi32(width, right)));
    const __m256i rightwards = _mm256_cmpgt_epi32(twiceCentre, _mm256_add_epi32(left, right));
    const __m256i from = _mm256_blendv_epi8(right, left, rightwards);
    const __m256i to = _mm256_blendv_epi8(left, right, rightwards);
    const __m256i bases = _mm256_sub_epi32(from, lanes);
    alignas(32) int32_t base[8], lefts[8], rights[8];
    _mm256_store_si256((__m256i*)base, bases);
    unsigned pending = (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(linking)), joins = 0;
    for (int group = 0; group < 2 && pending != 0; ++group) {
      const int32_t b = base[__builtin_ctz(pending)];
      const __m256i members =
          _mm256_and_si256(linking, _mm256_cmpeq_epi32(bases, _mm256_set1_epi32(b)));
      const unsigned memberMask = (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(members));
      pending &= ~memberMask;
      if (b < 0 || b + 8 > w) {
        joins |= memberMask;
        continue;
      }
      const __m256i now = _mm256_loadu_si256((const __m256i*)(next + b));
      const __m256i free = _mm256_and_si256(members, _mm256_cmpeq_epi32(now, from));
      // A blend and a plain store: masked stores are slow on some processors.
      _mm256_storeu_si256((__m256i*)(next + b), _mm256_blendv_epi8(now, to, free));
      joins |= memberMask & ~(unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(free));
    }
    joins |= pending;
    if (joins == 0) continue;
    _mm256_store_si256((__m256i*)lefts, left);
    _mm256_store_si256((__m256i*)rights, right);
    for (; joins != 0; joins &= joins - 1) {
      const int j = __builtin_ctz(joins);
      chains->Join(lefts[j], rights[j]);
    }
  }
  for (; x < w; ++x) LinkColumn(g, in, visible, x, 1, rowOdd, w, chains);
}

#endif  // PLX_SYMMETRIC_X86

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
  const QuickTest quick{test.least >> 8};
  // Where no two neighbours differ by a whole least step, every value of the quick test is
  // a record from both sides: the whole row is seen.
  int rise = 0;
  for (int x = 0; x + 1 < w; ++x) rise = std::max(rise, std::abs(levels[x + 1] - levels[x]));
  if ((rise << 8) < quick.least) {
    std::fill(visible, visible + w, (uint8_t)1);
    return;
  }
  work->resize((size_t)w);
  int32_t* clearRight = work->data();
#if PLX_SYMMETRIC_X86
  if (kernels == Kernels::kFastest && HaveWideKernels()) {
    VisibleColumnsWide(levels, w, test, quick, visible, clearRight);
    return;
  }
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

void RenderSymmetricPass(const DWORD* depth, int w, int h, const Geometry& g, Start start,
                         const DotSource& dot, DWORD* out, Kernels kernels) {
  const int n = std::max(1, g.scale);
  const size_t wide = (size_t)w * (size_t)n;
  const VisibilityTest test = VisibilityTestOf(g);
  const Start from = start == Start::kLeft ? Start::kLeft : Start::kCentre;
  const size_t centre = (size_t)(w / 2) * (size_t)n;
  // The levels are the depth bytes, or all of them reversed.
  const uint8_t flip = (uint8_t)g.level[0];
  std::vector<uint8_t> levels((size_t)w), visible((size_t)w);
  std::vector<int32_t> work;
  const SeparationRuns runs(g);
  std::vector<DWORD> row(n > 1 ? wide : 0);
  RowChains chains;
  for (int r = 0; r < h; ++r) {
    const DWORD* in = depth + (size_t)r * (size_t)w;
    for (int x = 0; x < w; ++x) levels[(size_t)x] = (uint8_t)((in[x] & 0xFFu) ^ flip);
    VisibleColumns(levels.data(), w, test, visible.data(), &work, kernels);
    chains.Reset(wide, from, centre);
    const int32_t rowOdd = r & 1;
#if PLX_SYMMETRIC_X86
    if (n == 1 && kernels == Kernels::kFastest && HaveWideKernels()) {
      LinkRowWide(g, runs, in, visible.data(), w, rowOdd, &chains, chains.next());
    } else
#endif
    {
      for (int x = 0; x < w; ++x)
        LinkColumn(g, in, visible.data(), x, n, rowOdd, (int32_t)wide, &chains);
    }
    DWORD* o = out + (size_t)r * (size_t)w;
    if (n == 1) {
      chains.Resolve(r, 1, dot, o, kernels);
    } else {
      chains.Resolve(r, n, dot, row.data(), kernels);
      SampleRow(row.data(), w, n, r, o);
    }
  }
}

}  // namespace render
