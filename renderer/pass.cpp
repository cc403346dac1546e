#include "pass.h"

#include <cstdint>
#include <vector>

namespace render {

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
  std::vector<DWORD> row(wide);
  for (int r = 0; r < h; ++r) {
    const DWORD* in = depth + (size_t)r * (size_t)w;
    uint32_t limit = shift[in[0] & 0xFFu];
    for (size_t x = 0; x < wide; ++x) {
      const size_t column = x / (size_t)n;
      const uint32_t k = shift[in[column] & 0xFFu];
      if (limit > k) {
        row[x] = dot(r, (int)column) & 0x00FFFFFFu;
        --limit;
        continue;
      }
      limit = k;
      const size_t sep = S - k;
      row[x] = x < sep ? dot(r, (int)column) & 0x00FFFFFFu : row[x - sep];
    }
    DWORD* o = out + (size_t)r * (size_t)w;
    if (n == 1) {
      for (int x = 0; x < w; ++x) o[x] = row[(size_t)x];
      continue;
    }
    for (int x = 0; x < w; ++x) {
      uint32_t red = 0, green = 0, blue = 0;
      for (int i = 0; i < n; ++i) {
        const DWORD p = row[(size_t)x * n + i];
        red += (p >> 16) & 0xFFu;
        green += (p >> 8) & 0xFFu;
        blue += p & 0xFFu;
      }
      const uint32_t half = (uint32_t)n / 2;
      o[x] = (((red + half) / n) << 16) | (((green + half) / n) << 8) | ((blue + half) / n);
    }
  }
}

}  // namespace render
