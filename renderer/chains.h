// The one road from a pass's links to a picture's pixels. A pass decides, for one row at a
// time, which pixels of its wide row must show the same dot (its links); here every group
// of linked pixels, a chain, takes the fresh dot of one of its pixels, where the pattern
// starts, and the wide row becomes an output row of whole dots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "options.h"
#include "win32/types.h"

namespace render {

// A fresh dot for buffer row `row` at output column `column` (0x00RRGGBB).
using DotSource = std::function<DWORD(int row, int column)>;

// Which code a pass runs: plain loops, or, where the processor has AVX2, the same steps
// eight pixels at a time wherever eight pixels allow it, which gives exactly what the plain
// loops give. The plain loops are the reference.
enum class Kernels { kPlain, kFastest };

// Whether kFastest runs AVX2 code on this processor.
bool HaveWideKernels();

// The links of one wide row: every pixel points at a pixel at or right of itself, and the
// pixels joined by pointers form one chain (a tree whose root, the rightmost pixel, points
// at itself).
class RowChains {
 public:
  // Every pixel of a row `wide` pixels long, unlinked. Throws std::bad_alloc.
  void Reset(size_t wide);

  // Links `left` to `right` (left < right) when `left` is still unlinked: the viewer's
  // rule never links a pixel twice.
  void LinkUnlinked(int32_t left, int32_t right) { next_[(size_t)left] = right; }

  // Puts `left` and `right` (left < right) into one chain, whatever they are linked to:
  // walks from `left` along the pointers while they stay left of `right`; where a pointer
  // passes `right`, `right` goes on with the walk towards it. Every pointer still points
  // rightwards, and the walk only moves right, so it ends within the row.
  void Join(int32_t left, int32_t right) {
    int32_t* next = next_.data();
    for (int32_t k = next[left]; k != left && k != right; k = next[left]) {
      if (k < right) {
        left = k;
      } else {
        left = right;
        right = k;
      }
    }
    next[left] = right;
  }

  // Whether `x` points at a pixel right of itself.
  bool Linked(int32_t x) const { return next_[(size_t)x] != x; }

  // The wide row's colours. Each chain's dot is the fresh dot (from `dot`, for the output
  // column x / scale of its representative x) of its representative: with kLeft its
  // leftmost pixel; with kCentre its first pixel at or right of wide pixel `centre`, or,
  // for a chain wholly left of it, its rightmost one. `dot` is asked once per output column
  // that holds a representative: left to right from the start, then (kCentre) right to
  // left from it. Writes wide() values into `out`.
  void Resolve(Start start, size_t centre, int row, int scale, const DotSource& dot, DWORD* out,
               Kernels kernels = Kernels::kFastest);

  size_t wide() const { return next_.size(); }
  // The pointers themselves, for a pass that links many unlinked pixels at once.
  int32_t* next() { return next_.data(); }

 private:
  void Roots(size_t from, bool wideKernels);
  void Sweep(size_t from, int row, int scale, const DotSource& dot, DWORD* out, bool wideKernels);
  void Leftwards(size_t from, int row, int scale, const DotSource& dot, DWORD* out,
                 bool wideKernels);

  std::vector<int32_t> next_;
  std::vector<int32_t> root_;
  std::vector<DWORD> colour_;  // by root; kUnset until its representative is met
};

// The wide pixel, 0..scale-1 within each output column, that a buffer row's output pixels
// show: spread evenly over the rows, with no period to show as a pattern.
int RowPhase(int row, int scale);

// Output row `out` (width pixels) from the wide row `wide` at the row's phase: every output
// pixel is one whole wide pixel, never a blend.
void SampleRow(const DWORD* wide, int width, int scale, int row, DWORD* out);

}  // namespace render
