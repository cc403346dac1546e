#include "chains.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PLX_CHAINS_X86 1
#endif

namespace render {

namespace {

// The fresh dot of each root, asked once per output column while a sweep moves across the
// columns in one direction.
class ColumnDots {
 public:
  ColumnDots(const DotSource& dot, int row, int scale) : dot_(dot), row_(row), scale_(scale) {}
  DWORD At(size_t x) {
    const long column = (long)(x / (size_t)scale_);
    if (column != column_) {
      value_ = dot_(row_, (int)column) & 0x00FFFFFFu;
      column_ = column;
    }
    return value_;
  }

 private:
  const DotSource& dot_;
  int row_, scale_;
  long column_ = -1;
  DWORD value_ = 0;
};

// One pixel: a root takes a fresh dot, any other pixel the colour of the pixel it points at,
// which is nearer the start and so decided already.
inline void Decide(const int32_t* next, ColumnDots* dots, DWORD* out, int32_t x) {
  const int32_t k = next[x];
  out[x] = k == x ? dots->At((size_t)x) : out[k];
}

#if PLX_CHAINS_X86

// The eight pixels x .. x + 7: those whose pointers lead into [from, to), decided already,
// take their colours at once (one load when the targets are consecutive, else a gather);
// the lanes left to decide one by one are returned as a mask.
__attribute__((target("avx2"))) inline int DecideReady(const int32_t* next, DWORD* out, int32_t x,
                                                       int32_t from, int32_t to) {
  const __m256i targets = _mm256_loadu_si256((const __m256i*)(next + x));
  const __m256i ready = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(from), targets),
                                            _mm256_cmpgt_epi32(_mm256_set1_epi32(to), targets));
  const int readyMask = _mm256_movemask_ps(_mm256_castsi256_ps(ready));
  const int32_t first = _mm256_cvtsi256_si32(targets);
  const __m256i run =
      _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  __m256i colours;
  if (readyMask == 0xFF &&
      _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(targets, run))) == 0xFF) {
    colours = _mm256_loadu_si256((const __m256i*)(out + first));
  } else {
    colours =
        _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), (const int*)out, targets, ready, 4);
  }
  _mm256_storeu_si256((__m256i*)(out + x), colours);
  return ~readyMask & 0xFF;
}

#endif

}  // namespace

bool HaveWideKernels() {
#if PLX_CHAINS_X86
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
#else
  return false;
#endif
}

void RowChains::Reset(size_t wide, Start start, size_t centre) {
  if (identity_.size() < wide) {
    identity_.resize(wide);
    for (size_t x = 0; x < wide; ++x) identity_[x] = (int32_t)x;
  }
  next_.resize(wide);
  std::memcpy(next_.data(), identity_.data(), wide * sizeof(int32_t));
  fromCentre_ = start == Start::kCentre;
  centre_ = (int32_t)std::min(centre, wide);
}

#if PLX_CHAINS_X86
__attribute__((target("avx2")))
#endif
void RowChains::FromLeft(int row, int scale, const DotSource& dot, DWORD* out,
                         bool wideKernels) {
  const int32_t* next = next_.data();
  const int32_t wide = (int32_t)next_.size();
  ColumnDots dots(dot, row, scale);
  int32_t x = 0;
#if PLX_CHAINS_X86
  if (wideKernels) {
    for (; x + 8 <= wide; x += 8) {
      // Roots and pixels that point within the step, from the left.
      for (unsigned rest = (unsigned)DecideReady(next, out, x, 0, x); rest != 0; rest &= rest - 1)
        Decide(next, &dots, out, x + __builtin_ctz(rest));
    }
  }
#endif
  for (; x < wide; ++x) Decide(next, &dots, out, x);
}

#if PLX_CHAINS_X86
__attribute__((target("avx2")))
#endif
void RowChains::FromCentre(int row, int scale, const DotSource& dot, DWORD* out,
                           bool wideKernels) {
  const int32_t* next = next_.data();
  const int32_t wide = (int32_t)next_.size(), c = centre_;
  ColumnDots rightwards(dot, row, scale), leftwards(dot, row, scale);
  // Pixels at distance d .. d + 7 on both sides, in the order of rank.
  auto onePair = [&](int32_t d, unsigned rightRest, unsigned leftRest) {
    for (int32_t j = 0; j < 8; ++j) {
      const int32_t r = c + d + j, l = c - 1 - d - j;
      if (r < wide && ((rightRest >> j) & 1)) Decide(next, &rightwards, out, r);
      if (l >= 0 && ((leftRest >> (7 - j)) & 1)) Decide(next, &leftwards, out, l);
    }
  };
  const int32_t reach = std::max(wide - c, c);
  int32_t d = 0;
#if PLX_CHAINS_X86
  if (wideKernels) {
    // Pixels already decided lie in [c - d, c + d).
    for (; c + d + 8 <= wide && c - d - 8 >= 0; d += 8) {
      const unsigned right = (unsigned)DecideReady(next, out, c + d, c - d, c + d);
      const unsigned left = (unsigned)DecideReady(next, out, c - d - 8, c - d, c + d);
      if ((right | left) != 0) onePair(d, right, left);
    }
  }
#endif
  for (; d < reach; d += 8) onePair(d, 0xFF, 0xFF);
}

void RowChains::Resolve(int row, int scale, const DotSource& dot, DWORD* out, Kernels kernels) {
  const bool wideKernels = kernels == Kernels::kFastest && HaveWideKernels();
  if (fromCentre_) {
    FromCentre(row, scale, dot, out, wideKernels);
  } else {
    FromLeft(row, scale, dot, out, wideKernels);
  }
}

int RowPhase(int row, int scale) {
  // The fractional parts of row x 0.618... (2^32 / golden ratio in fixed point), whose every
  // run spreads over [0, 1) about evenly.
  const uint32_t turn = (uint32_t)row * 2654435769u;
  return (int)(((uint64_t)turn * (uint32_t)scale) >> 32);
}

void SampleRow(const DWORD* wide, int width, int scale, int row, DWORD* out) {
  const size_t phase = (size_t)RowPhase(row, scale);
  for (size_t x = 0; x < (size_t)width; ++x) out[x] = wide[x * (size_t)scale + phase];
}

}  // namespace render
