#include "pass.h"

#include <cstdint>
#include <vector>

namespace render {

namespace {

// The wide pixel 0..scale-1 within each output column that a row's output pixels show: the
// fractional parts of row x 0.618... (2^32 / golden ratio in fixed point), whose every run
// spreads over [0, 1) about evenly, with no period to show as a pattern.
int RowPhase(int row, int scale) {
  const uint32_t turn = (uint32_t)row * 2654435769u;
  return (int)(((uint64_t)turn * (uint32_t)scale) >> 32);
}

}  // namespace

int EffectivePeriod(int period, int depthDiv, bool invert) {
  return invert ? period - ((period * 255) / 256) / depthDiv : period;
}

void RenderScaledPass(const DWORD* depth, int w, int h, const PassParams& params,
                      const DotSource& dot, DWORD* out) {
  const int n = params.scale < 1 ? 1 : params.scale;
  const size_t wide = (size_t)w * (size_t)n;
  const uint32_t S = (uint32_t)EffectivePeriod(params.period * n, params.depthDiv, params.invert);
  uint32_t shift[256];
  for (uint32_t d = 0; d < 256; ++d) {
    const uint32_t v = params.invert ? 255u - d : d;
    shift[d] = ((v * S) >> 8) / (uint32_t)params.depthDiv;
  }
  // Each wide pixel holds the fresh dot at its source position: the dot decided for the
  // output column its copies lead back to.
  std::vector<DWORD> row(wide);
  for (int r = 0; r < h; ++r) {
    const DWORD* in = depth + (size_t)r * (size_t)w;
    uint32_t limit = shift[in[0] & 0xFFu];
    size_t decided = wide;  // the column whose fresh dot `dot` last gave; none yet
    DWORD freshDot = 0;
    for (size_t x = 0; x < wide; ++x) {
      const size_t column = x / (size_t)n;
      const uint32_t k = shift[in[column] & 0xFFu];
      if (limit > k) {
        --limit;
      } else {
        limit = k;
        const size_t sep = S - k;
        if (x >= sep) {
          row[x] = row[x - sep];
          continue;
        }
      }
      if (column != decided) {
        freshDot = dot(r, (int)column) & 0x00FFFFFFu;
        decided = column;
      }
      row[x] = freshDot;
    }
    const size_t phase = (size_t)RowPhase(r, n);
    DWORD* o = out + (size_t)r * (size_t)w;
    for (size_t x = 0; x < (size_t)w; ++x) o[x] = row[x * (size_t)n + phase];
  }
}

}  // namespace render
