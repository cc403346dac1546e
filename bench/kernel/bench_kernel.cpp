// Costs of the kernel layer against references measured in the same run.
//
// RESULT ini_first_match ms=<50 MB file, key in the first section> ref_ms=<1 KB file> ratio=
//   A read stops at its first match, so the file's size behind the key costs nothing.
// RESULT ini_full_scan ms=<50 MB file, key missing> ref_ms=<reading the same bytes> ratio=
//   What parsing adds to reading the file through once.
// RESULT critical_section ns=<Enter+Leave, uncontended> ref_ns=<std::mutex lock+unlock> ratio=
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "win32/windows.h"

namespace {

using Clock = std::chrono::steady_clock;

double median_ms(int runs, const std::function<void()>& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto a = Clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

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

  double first =
      median_ms(51, [&] { g_sink = GetPrivateProfileIntA("VIEW", "WIDTH", 0, big.c_str()); });
  double first_ref =
      median_ms(51, [&] { g_sink = GetPrivateProfileIntA("VIEW", "WIDTH", 0, small.c_str()); });
  std::printf("RESULT ini_first_match ms=%.4f ref_ms=%.4f ratio=%.2f\n", first, first_ref,
              first / first_ref);

  double scan = median_ms(5, [&] { g_sink = GetPrivateProfileIntA("NONE", "X", 0, big.c_str()); });
  double scan_ref = median_ms(5, [&] {
    std::ifstream in(big, std::ios::binary);
    std::vector<char> buf(1 << 16);
    unsigned lines = 0;
    while (in.read(buf.data(), buf.size()) || in.gcount() > 0) {
      lines += static_cast<unsigned>(std::count(buf.data(), buf.data() + in.gcount(), '\n'));
    }
    g_sink = lines;
  });
  std::printf("RESULT ini_full_scan ms=%.2f ref_ms=%.2f ratio=%.2f\n", scan, scan_ref,
              scan / scan_ref);

  constexpr int kLoops = 2000000;
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  double cs_ms = median_ms(7, [&] {
    for (int i = 0; i < kLoops; ++i) {
      EnterCriticalSection(&cs);
      g_sink = g_sink + 1;
      LeaveCriticalSection(&cs);
    }
  });
  DeleteCriticalSection(&cs);
  std::mutex m;
  double mutex_ms = median_ms(7, [&] {
    for (int i = 0; i < kLoops; ++i) {
      m.lock();
      g_sink = g_sink + 1;
      m.unlock();
    }
  });
  std::printf("RESULT critical_section ns=%.2f ref_ns=%.2f ratio=%.2f\n", cs_ms * 1e6 / kLoops,
              mutex_ms * 1e6 / kLoops, cs_ms / mutex_ms);

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
