#include "bands.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace render {

void InRowBands(int rows, int parts, const std::function<void(int first, int end)>& work) {
  parts = std::max(1, std::min(parts, rows));
  if (parts == 1) {
    work(0, rows);
    return;
  }
  std::vector<std::thread> threads;
  int at = 0;
  for (int b = 0; b < parts; ++b) {
    const int end = (int)((long long)rows * (b + 1) / parts);
    if (b + 1 < parts) {
      try {
        threads.emplace_back(work, at, end);
      } catch (const std::system_error&) {
        work(at, end);
      }
    } else {
      work(at, end);
    }
    at = end;
  }
  for (std::thread& t : threads) t.join();
}

int BandsFor(size_t pixels, int threads) {
  // A band of half a million pixels takes about half a millisecond to convert or draw. A
  // thread costs a few tenths of one to start while the others fault in their fresh pages,
  // so smaller bands make a large picture slower, not faster.
  constexpr size_t kBandPixels = size_t{1} << 19;
  const size_t worth = pixels / kBandPixels;
  return (int)std::max<size_t>(1, std::min<size_t>(worth, (size_t)std::max(threads, 1)));
}

}  // namespace render
