#include "chains.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PLX_CHAINS_X86 1
#endif

namespace render {

namespace {

// Dots have no bits above 0x00FFFFFF, so a colour with them is one not yet decided.
constexpr DWORD kUnset = 0xFF000000u;

// The fresh dot of each representative, asked once per output column while a sweep moves
// across the columns in one direction.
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

// One pixel of each step, the plain loops' own.
inline void RootOf(const int32_t* next, int32_t* root, DWORD* colour, size_t i) {
  const int32_t k = next[i];
  if (k == (int32_t)i) {
    root[i] = k;
    colour[i] = kUnset;
  } else {
    root[i] = root[k];
  }
}

inline void SweepOne(const int32_t* root, DWORD* colour, ColumnDots* dots, DWORD* out, size_t x) {
  const int32_t r = root[x];
  if (colour[r] == kUnset) colour[r] = dots->At(x);
  out[x] = colour[r];
}

inline void LeftOne(const int32_t* next, ColumnDots* dots, DWORD* out, size_t x) {
  const int32_t k = next[x];
  out[x] = k == (int32_t)x ? dots->At(x) : out[k];
}

#if PLX_CHAINS_X86

// The pointers of the eight pixels x .. x + 7, and which of them lead on past the step
// (`ready`: what they point at is not written within it) and which point at themselves
// (`unlinked`). The rest point within the step.
struct Step {
  __m256i here, targets, unlinked, ready;
  int readyMask;
};

__attribute__((target("avx2"))) inline Step StepAt(const int32_t* next, size_t x) {
  Step st;
  st.here =
      _mm256_add_epi32(_mm256_set1_epi32((int32_t)x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  st.targets = _mm256_loadu_si256((const __m256i*)(next + x));
  st.unlinked = _mm256_cmpeq_epi32(st.targets, st.here);
  st.ready = _mm256_cmpgt_epi32(st.targets, _mm256_set1_epi32((int32_t)x + 7));
  st.readyMask = _mm256_movemask_ps(_mm256_castsi256_ps(st.ready));
  return st;
}

// Whether the eight values are v, v + 1, ..., v + 7 (v the first): then what they point at
// is read with one load instead of a gather.
__attribute__((target("avx2"))) inline bool Consecutive(__m256i values, int32_t* first) {
  *first = _mm256_cvtsi256_si32(values);
  const __m256i run =
      _mm256_add_epi32(_mm256_set1_epi32(*first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(values, run))) == 0xFF;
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

void RowChains::Reset(size_t wide) {
  next_.resize(wide);
  root_.resize(wide);
  colour_.resize(wide);
  int32_t* next = next_.data();
  for (size_t x = 0; x < wide; ++x) next[x] = (int32_t)x;
}

#if PLX_CHAINS_X86
__attribute__((target("avx2")))
#endif
void RowChains::Roots(size_t from, bool wideKernels) {
  // Pointers point rightwards, so a pixel's root is known once its target's is.
  const int32_t* next = next_.data();
  int32_t* root = root_.data();
  DWORD* colour = colour_.data();
  size_t i = next_.size();
#if PLX_CHAINS_X86
  if (wideKernels) {
    for (; i >= from + 8; i -= 8) {
      const size_t x = i - 8;
      const Step st = StepAt(next, x);
      int32_t first;
      if (st.readyMask == 0xFF && Consecutive(st.targets, &first)) {
        _mm256_storeu_si256((__m256i*)(root + x),
                            _mm256_loadu_si256((const __m256i*)(root + first)));
        continue;
      }
      // Unlinked pixels are their own roots (and their colours not decided yet); those that
      // point within the step follow, from the right.
      _mm256_storeu_si256(
          (__m256i*)(root + x),
          _mm256_mask_i32gather_epi32(st.here, (const int*)root, st.targets, st.ready, 4));
      const __m256i colours = _mm256_loadu_si256((const __m256i*)(colour + x));
      _mm256_storeu_si256((__m256i*)(colour + x),
                          _mm256_blendv_epi8(colours, _mm256_set1_epi32((int)kUnset), st.unlinked));
      const int within =
          ~(st.readyMask | _mm256_movemask_ps(_mm256_castsi256_ps(st.unlinked))) & 0xFF;
      for (int j = 7; j >= 0; --j)
        if ((within >> j) & 1) root[x + j] = root[next[x + j]];
    }
  }
#endif
  for (; i-- > from;) RootOf(next, root, colour, i);
}

#if PLX_CHAINS_X86
__attribute__((target("avx2")))
#endif
void RowChains::Sweep(size_t from, int row, int scale, const DotSource& dot, DWORD* out,
                      bool wideKernels) {
  // Each root's colour is that of the first of its pixels met.
  const int32_t* root = root_.data();
  DWORD* colour = colour_.data();
  const size_t wide = next_.size();
  ColumnDots dots(dot, row, scale);
  size_t x = from;
#if PLX_CHAINS_X86
  if (wideKernels) {
    const __m256i unsetBits = _mm256_set1_epi32((int)kUnset);
    for (; x + 8 <= wide; x += 8) {
      const __m256i roots = _mm256_loadu_si256((const __m256i*)(root + x));
      int32_t first;
      const __m256i colours = Consecutive(roots, &first)
                                  ? _mm256_loadu_si256((const __m256i*)(colour + first))
                                  : _mm256_i32gather_epi32((const int*)colour, roots, 4);
      _mm256_storeu_si256((__m256i*)(out + x), colours);
      // The pixels whose roots had no colour yet, in order: the first of them decides it.
      const int unset = _mm256_movemask_ps(
          _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(colours, unsetBits), unsetBits)));
      for (unsigned rest = (unsigned)unset; rest != 0; rest &= rest - 1)
        SweepOne(root, colour, &dots, out, x + (size_t)__builtin_ctz(rest));
    }
  }
#endif
  for (; x < wide; ++x) SweepOne(root, colour, &dots, out, x);
}

#if PLX_CHAINS_X86
__attribute__((target("avx2")))
#endif
void RowChains::Leftwards(size_t from, int row, int scale, const DotSource& dot, DWORD* out,
                          bool wideKernels) {
  // A pixel takes its target's colour, decided already: right of the start, or met before
  // it on the way left. A root here ends a chain wholly left of the start.
  const int32_t* next = next_.data();
  ColumnDots dots(dot, row, scale);
  size_t i = from;
#if PLX_CHAINS_X86
  if (wideKernels) {
    for (; i >= 8; i -= 8) {
      const size_t x = i - 8;
      const Step st = StepAt(next, x);
      int32_t first;
      if (st.readyMask == 0xFF && Consecutive(st.targets, &first)) {
        _mm256_storeu_si256((__m256i*)(out + x), _mm256_loadu_si256((const __m256i*)(out + first)));
        continue;
      }
      _mm256_storeu_si256(
          (__m256i*)(out + x),
          _mm256_mask_i32gather_epi32(st.here, (const int*)out, st.targets, st.ready, 4));
      // Roots and pixels that point within the step, from the right.
      const int rest = ~st.readyMask & 0xFF;
      for (int j = 7; j >= 0; --j)
        if ((rest >> j) & 1) LeftOne(next, &dots, out, x + (size_t)j);
    }
  }
#endif
  for (; i-- > 0;) LeftOne(next, &dots, out, i);
}

void RowChains::Resolve(Start start, size_t centre, int row, int scale, const DotSource& dot,
                        DWORD* out, Kernels kernels) {
  const bool wideKernels = kernels == Kernels::kFastest && HaveWideKernels();
  const size_t from = start == Start::kCentre ? std::min(centre, next_.size()) : 0;
  Roots(from, wideKernels);
  Sweep(from, row, scale, dot, out, wideKernels);
  Leftwards(from, row, scale, dot, out, wideKernels);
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
