// Times the generation pass against a pass that reads the depth buffer and writes the
// output once (the least any generation can do), both measured in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "CGPlexidoscope.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double MedianMs(int reps, F&& f) {
  std::vector<double> ms;
  ms.reserve(reps);
  f();  // warm the caches and fault the pages in
  for (int i = 0; i < reps; ++i) {
    const auto t0 = Clock::now();
    f();
    const auto t1 = Clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::nth_element(ms.begin(), ms.begin() + reps / 2, ms.end());
  return ms[reps / 2];
}

// Keeps the copy from being optimised away.
volatile DWORD g_sink;

void RunCase(int w, int h, bool builtin, bool invert) {
  const size_t n = (size_t)w * h;
  std::vector<DWORD> depth(n), out(n), copy(n);
  if (builtin) {
    MakeDefaultDepth(depth.data(), w, h);
  } else {
    std::mt19937 gen(42);
    for (DWORD& px : depth) px = (gen() & 0xFF) * 0x010101u;
  }
  CGPlexidoscope state;
  state.pDepth = depth.data();
  state.invert = invert;
  std::srand(1);

  const int reps = n > 1000000 ? 41 : 201;
  const double ref = MedianMs(reps, [&] {
    const DWORD* in = depth.data();
    DWORD* o = copy.data();
    for (size_t i = 0; i < n; ++i) o[i] = in[i] & 0xFF;
    g_sink = o[n / 2];
  });
  const double ms = MedianMs(reps, [&] {
    RenderStereogram(&state, out.data(), w, h);
    g_sink = out[n / 2];
  });
  std::printf("RESULT render %dx%d %s %s ms=%.3f ref_ms=%.3f ratio=%.2f\n", w, h,
              builtin ? "builtin" : "random", invert ? "inverted" : "normal", ms, ref, ms / ref);
  std::fflush(stdout);
  state.pDepth = nullptr;  // the vector owns it, not the state
}

}  // namespace

int main() {
  struct Size {
    int w, h;
  };
  for (Size s : {Size{2048, 2048}, Size{960, 640}}) {
    for (bool builtin : {true, false}) {
      for (bool invert : {false, true}) RunCase(s.w, s.h, builtin, invert);
    }
  }
  return 0;
}
