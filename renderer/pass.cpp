/*
 * Draws a stereogram row by row on a row `scale` times as wide as the picture. For each row, the
 * depths' shifts decide which wide pixels repeat an earlier one, RowChains collects those links,
 * and Resolve then gives the chains their dots. At scale 1 the dots go straight into the output;
 * otherwise SampleRow picks the output pixels from a wide scratch row. RenderScaledPass is the
 * same pass with its geometry built from plain parameters.
 */
#include "pass.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace render {

// Integer division truncates at both steps: period 100 with depthDiv 4 gives 25500 / 256 = 99,
// then 99 / 4 = 24, so 76 when inverted. depthDiv must not be zero when invert is set.
int EffectivePeriod(int period, int depthDiv, bool invert) {
  return invert ? period - ((period * 255) / 256) / depthDiv : period;
}

void RenderViewerPass(const DWORD* depth, int w, int h, const Geometry& g, Start start,
                      const DotSource& dot, DWORD* out) {
  const int n = std::max(1, g.scale);
  const size_t wide = (size_t)w * (size_t)n;
  // The engine's rule in its own terms: a shift k below the far plane's separation S.
  const int32_t S = (int32_t)FarthestSeparation(g);
  int32_t shift[256];
  for (int d = 0; d < 256; ++d) shift[d] = S - g.separation[d];
  const Start from = start == Start::kCentre ? Start::kCentre : Start::kLeft;
  const size_t centre = (size_t)(w / 2) * (size_t)n;
  RowChains chains;
  std::vector<DWORD> row(n > 1 ? wide : 0);
  for (int r = 0; r < h; ++r) {
    const DWORD* in = depth + (size_t)r * (size_t)w;
    chains.Reset(wide, from, centre);
    // Starting at the first pixel's own shift lets that pixel pass the test below.
    int32_t limit = shift[in[0] & 0xFFu];
    for (size_t x = 0; x < wide; ++x) {
      const int32_t k = shift[in[x / (size_t)n] & 0xFFu];
      // After a shift of 5, a run of shift 2 gets three fresh dots while limit falls 5, 4, 3, 2;
      // the fourth pixel is linked again.
      if (limit > k) {
        --limit;  // a pixel before this one reached further: a fresh dot
        continue;
      }
      limit = k;
      const size_t sep = (size_t)(S - k);
      if (x >= sep) chains.Join((int32_t)(x - sep), (int32_t)x);
    }
    DWORD* o = out + (size_t)r * (size_t)w;
    if (n == 1) {
      chains.Resolve(r, 1, dot, o);
    } else {
      chains.Resolve(r, n, dot, row.data());
      SampleRow(row.data(), w, n, r, o);
    }
  }
}

void RenderScaledPass(const DWORD* depth, int w, int h, const PassParams& params,
                      const DotSource& dot, DWORD* out) {
  DrawOptions o;
  o.period = params.period;
  o.depthDiv = params.depthDiv;
  o.invert = params.invert;
  o.oversample = params.scale < 1 ? 1 : params.scale;
  RenderViewerPass(depth, w, h, GeometryOf(o), Start::kLeft, dot, out);
}

}  // namespace render
