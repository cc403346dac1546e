#include "text_distance.h"

#include <algorithm>
#include <vector>

#include "parallel.h"

namespace scene {
namespace text {

void ForEachDistanceRow(const uint8_t* mask, int w, int h, int limit, int threads,
                        const std::function<void(int y, const uint32_t* d2)>& row) {
  if (w <= 0 || h <= 0) return;
  // Rows to the shape in each column, up to `cap`: down the picture, then up it, in strips
  // of columns so that each thread walks its rows in memory order.
  const int cap = std::max(1, std::min(limit, 65535));
  std::vector<uint16_t> rows((size_t)w * (size_t)h);
  const int strips = std::max(1, std::min(threads, w / 64));
  RunTasks(strips, threads, [&](int s) {
    const int x0 = (int)((int64_t)w * s / strips), x1 = (int)((int64_t)w * (s + 1) / strips);
    for (int x = x0; x < x1; ++x) rows[(size_t)x] = mask[x] ? 0 : (uint16_t)cap;
    for (int y = 1; y < h; ++y) {
      const uint8_t* m = mask + (size_t)y * w;
      uint16_t* g = &rows[(size_t)y * w];
      const uint16_t* above = g - w;
      for (int x = x0; x < x1; ++x) g[x] = m[x] ? 0 : (uint16_t)std::min(cap, above[x] + 1);
    }
    for (int y = h - 2; y >= 0; --y) {
      uint16_t* g = &rows[(size_t)y * w];
      const uint16_t* below = g + w;
      for (int x = x0; x < x1; ++x) g[x] = (uint16_t)std::min<int>(g[x], below[x] + 1);
    }
  });

  // Along each row: d2(x) = min over x' of (x - x')^2 + g(x')^2, the lower envelope of the
  // parabolas rooted at each x'. A row band a task, with its scratch.
  const int bands = std::max(1, std::min(h, threads * 4));
  const uint32_t far = (uint32_t)cap * (uint32_t)cap;
  RunTasks(bands, threads, [&](int b) {
    const int y0 = (int)((int64_t)h * b / bands), y1 = (int)((int64_t)h * (b + 1) / bands);
    std::vector<uint32_t> d2((size_t)w);
    std::vector<int> root((size_t)w);
    std::vector<double> from((size_t)w + 1);
    std::vector<int64_t> f((size_t)w);
    for (int y = y0; y < y1; ++y) {
      const uint16_t* g = &rows[(size_t)y * w];
      bool any = false;
      for (int x = 0; x < w; ++x) {
        f[(size_t)x] = (int64_t)g[x] * g[x];
        any = any || g[x] < cap;
      }
      if (!any) {
        std::fill(d2.begin(), d2.end(), far);
        row(y, d2.data());
        continue;
      }
      // The parabolas of the envelope, root[0..k], and from[i]: where parabola i takes over.
      int k = 0;
      root[0] = 0;
      from[0] = -1e30;
      from[1] = 1e30;
      const auto meet = [&](int q, int r) {
        return ((double)(f[(size_t)q] + (int64_t)q * q) - (double)(f[(size_t)r] + (int64_t)r * r)) /
               (2.0 * (q - r));
      };
      for (int q = 1; q < w; ++q) {
        double s = meet(q, root[(size_t)k]);
        while (s <= from[(size_t)k]) {
          --k;
          s = meet(q, root[(size_t)k]);
        }
        ++k;
        root[(size_t)k] = q;
        from[(size_t)k] = s;
        from[(size_t)k + 1] = 1e30;
      }
      k = 0;
      for (int x = 0; x < w; ++x) {
        while (from[(size_t)k + 1] < x) ++k;
        const int64_t dx = x - root[(size_t)k];
        d2[(size_t)x] = (uint32_t)std::min<int64_t>(far, dx * dx + f[(size_t)root[(size_t)k]]);
      }
      row(y, d2.data());
    }
  });
}

}  // namespace text
}  // namespace scene
