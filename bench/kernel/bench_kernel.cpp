// Costs of the kernel layer against references, timed in interleaved pairs (pairs.h): each
// line gives the median of the pair ratios and their 25th and 75th percentiles as lo and hi.
//
// RESULT ini_first_match ms=<50 MB file, key in the first section> ref_ms=<1 KB file> ratio=
//   A read stops at its first match, so the file's size behind the key costs nothing.
// RESULT ini_full_scan ms=<50 MB file, key missing> ref_ms=<reading the same bytes> ratio=
//   What parsing adds to reading the file through once; both read it from the page cache.
// RESULT critical_section ns=<Enter+Leave, uncontended> ref_ns=<std::mutex lock+unlock> ratio=
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "pairs.h"
#include "win32/windows.h"

namespace {

volatile unsigned g_sink;

}  // namespace

int main() {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / ("plx-bench-kernel-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  std::string big = (dir / "big.ini").string(), small = (dir / "small.ini").string();
  {
    std::ofstream out(big, std::ios::binary);
    out << "[VIEW]\nWIDTH=1024\n[DATA]\n";
    std::string line = "KEY" + std::string(60, 'v') + "=" + std::string(30, '1') + "\n";
    for (size_t n = 0; n < (50u << 20); n += line.size()) out << line;
    std::ofstream s(small, std::ios::binary);
    s << "[VIEW]\nWIDTH=1024\n[DATA]\n";
    for (int i = 0; i < 10; ++i) s << line;
  }

  bench::PrintPairs(
      "ini_first_match",
      bench::TimePairs([&] { g_sink = GetPrivateProfileIntA("VIEW", "WIDTH", 0, big.c_str()); },
                       [&] { g_sink = GetPrivateProfileIntA("VIEW", "WIDTH", 0, small.c_str()); },
                       51, 5, 20),
      4);

  bench::PrintPairs(
      "ini_full_scan",
      bench::TimePairs([&] { g_sink = GetPrivateProfileIntA("NONE", "X", 0, big.c_str()); },
                       [&] {
                         std::ifstream in(big, std::ios::binary);
                         std::vector<char> buf(1 << 16);
                         unsigned lines = 0;
                         while (in.read(buf.data(), buf.size()) || in.gcount() > 0) {
                           lines += static_cast<unsigned>(
                               std::count(buf.data(), buf.data() + in.gcount(), '\n'));
                         }
                         g_sink = lines;
                       },
                       15, 2),
      2);

  constexpr int kLoops = 200000;
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  std::mutex m;
  const bench::PairResult r = bench::TimePairs(
      [&] {
        for (int i = 0; i < kLoops; ++i) {
          EnterCriticalSection(&cs);
          g_sink = g_sink + 1;
          LeaveCriticalSection(&cs);
        }
      },
      [&] {
        for (int i = 0; i < kLoops; ++i) {
          m.lock();
          g_sink = g_sink + 1;
          m.unlock();
        }
      },
      41, 3);
  DeleteCriticalSection(&cs);
  std::printf("RESULT critical_section ns=%.2f ref_ns=%.2f ratio=%.3f lo=%.3f hi=%.3f\n",
              r.ms * 1e6 / kLoops, r.ref_ms * 1e6 / kLoops, r.ratio, r.lo, r.hi);
  std::fflush(stdout);

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
