#include "smooth.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace render {

namespace {

// The sums of 2 radius + 1 levels around each column of one row, edge columns repeated.
void RowSums(const DWORD* row, int w, int radius, uint32_t* sums) {
  auto at = [row, w](int x) { return row[std::min(std::max(x, 0), w - 1)] & 0xFFu; };
  uint32_t sum = 0;
  for (int x = -radius; x <= radius; ++x) sum += at(x);
  for (int x = 0; x < w; ++x) {
    sums[x] = sum;
    sum += at(x + radius + 1);
    sum -= at(x - radius);
  }
}

}  // namespace

void SmoothDepth(const DepthMap& in, int radius, DepthMap* out) {
  const int w = in.width, h = in.height;
  PixelBuffer pixels;
  pixels.Resize((size_t)w * (size_t)h);
  if (radius <= 0 || w <= 0 || h <= 0) {
    std::copy(in.pixels.data(), in.pixels.data() + pixels.size(), pixels.data());
  } else {
    const uint32_t area = (uint32_t)(2 * radius + 1) * (uint32_t)(2 * radius + 1);
    // The window's rows are added as it moves down and taken away as it leaves them.
    std::vector<uint32_t> columns((size_t)w, 0), sums((size_t)w);
    auto rowOf = [&](int y) {
      return in.pixels.data() + (size_t)std::min(std::max(y, 0), h - 1) * w;
    };
    auto add = [&](int y, bool take) {
      RowSums(rowOf(y), w, radius, sums.data());
      for (int x = 0; x < w; ++x)
        columns[(size_t)x] += take ? 0u - sums[(size_t)x] : sums[(size_t)x];
    };
    for (int y = -radius; y <= radius; ++y) add(y, false);
    for (int y = 0; y < h; ++y) {
      DWORD* o = pixels.data() + (size_t)y * w;
      for (int x = 0; x < w; ++x)
        o[x] = (DWORD)((columns[(size_t)x] + area / 2) / area) * 0x010101u;
      if (y + 1 < h) {
        add(y + radius + 1, false);
        add(y - radius, true);
      }
    }
  }
  out->pixels = std::move(pixels);
  out->width = w;
  out->height = h;
}

}  // namespace render
