// The one road from a pass's links to a picture's pixels. A pass decides, for one row at a
// time, which pixels of its wide row must show the same dot (its links); here every group
// of linked pixels, a chain, takes the fresh dot of its pixel nearest to where the pattern
// starts, and the wide row becomes an output row of whole dots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "options.h"
#include "win32/types.h"

namespace render {

// Fresh dots: the dot for buffer row `row` at output column `column` (0x00RRGGBB), from a
// source that depends on nothing else, so that it may be asked in any order, more than once,
// and from several threads at once. It may also hand out a run of columns in one call.
class DotSource {
 public:
  using One = std::function<DWORD(int row, int column)>;
  // Writes the dots of columns [first, end) of `row` into out[0 .. end - first).
  using Run = std::function<void(int row, int first, int end, DWORD* out)>;

  DotSource() = default;
  // Any callable as a DotSource, one dot a call.
  template <class F, class = std::enable_if_t<std::is_invocable_r_v<DWORD, F&, int, int>>>
  DotSource(F one) : one_(std::move(one)) {}
  // `run` must give what `one` gives, column by column.
  DotSource(One one, Run run) : one_(std::move(one)), run_(std::move(run)) {}

  DWORD operator()(int row, int column) const { return one_(row, column); }
  // The dots of columns [first, end) of `row`, into out[0 .. end - first).
  void Fill(int row, int first, int end, DWORD* out) const {
    if (run_) {
      run_(row, first, end, out);
      return;
    }
    for (int column = first; column < end; ++column) out[column - first] = one_(row, column);
  }

 private:
  One one_;
  Run run_;
};

// Which code a pass runs: plain loops, or, where the processor has AVX2, the same steps
// eight pixels at a time wherever eight pixels allow it, which gives exactly what the plain
// loops give. The plain loops are the reference.
enum class Kernels { kPlain, kFastest };

// Whether kFastest runs AVX2 code on this processor.
bool HaveWideKernels();

// The links of one wide row. Pixels are ranked by their distance from the start, nearest
// first: from the left edge (kLeft) the rank is the pixel's place; from a centre column c
// (kCentre) it is 2 (x - c) for x >= c and 2 (c - 1 - x) + 1 for x < c, so the pixels on
// either side take turns. Every pixel points at itself or at a pixel of lower rank, and the
// pixels joined by pointers form one chain: a tree whose root, its pixel of least rank,
// points at itself.
class RowChains {
 public:
  // Every pixel of a row `wide` pixels long, unlinked, ranked from `start` (kDefault is
  // kLeft) and, for kCentre, the wide pixel `centre`. Throws std::bad_alloc.
  void Reset(size_t wide, Start start, size_t centre);

  int32_t Rank(int32_t x) const {
    return fromCentre_ ? (x >= centre_ ? 2 * (x - centre_) : 2 * (centre_ - x) - 1) : x;
  }

  // Puts pixels `a` and `b` into one chain, whatever they are linked to: walks from the one
  // of higher rank along its pointers while they stay above the other's rank; where a
  // pointer passes below it, the other goes on with the walk towards it. Every pointer still
  // points at a lower rank, and the walk only moves down, so it ends.
  void Join(int32_t a, int32_t b) {
    int32_t* next = next_.data();
    if (a == b) return;
    if (Rank(a) < Rank(b)) std::swap(a, b);
    for (int32_t k = next[a]; k != a && k != b; k = next[a]) {
      if (Rank(k) > Rank(b)) {
        a = k;
      } else {
        a = b;
        b = k;
      }
    }
    next[a] = b;
  }

  // The wide row's colours. Each chain's dot is the fresh dot (from `dot`, for the output
  // column x / scale of its root x) of its root, its pixel nearest the start. `dot` is asked
  // once per output column that holds a root, in the order of rank (for kCentre, on each
  // side outwards). Writes wide() values into `out`.
  void Resolve(int row, int scale, const DotSource& dot, DWORD* out,
               Kernels kernels = Kernels::kFastest);

  size_t wide() const { return next_.size(); }
  bool fromCentre() const { return fromCentre_; }
  int32_t centre() const { return centre_; }
  // The pointers themselves, for a pass that links many unlinked pixels at once.
  int32_t* next() { return next_.data(); }

 private:
  void FromLeft(int row, int scale, const DotSource& dot, DWORD* out, bool wideKernels);
  void FromCentre(int row, int scale, const DotSource& dot, DWORD* out, bool wideKernels);

  std::vector<int32_t> next_;
  std::vector<int32_t> identity_;  // 0, 1, 2, ...: what Reset copies
  bool fromCentre_ = false;
  int32_t centre_ = 0;
};

// The wide pixel, 0..scale-1 within each output column, that a buffer row's output pixels
// show: spread evenly over the rows, with no period to show as a pattern.
int RowPhase(int row, int scale);

// Output row `out` (width pixels) from the wide row `wide` at the row's phase: every output
// pixel is one whole wide pixel, never a blend.
void SampleRow(const DWORD* wide, int width, int scale, int row, DWORD* out);

}  // namespace render
