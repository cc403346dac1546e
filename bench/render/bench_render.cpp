// Times the generation pass against a pass that reads the depth buffer and writes the
// output once (the least any generation can do), in interleaved pairs.
//
//   RESULT render <w>x<h> <builtin|random> <normal|inverted> ms=<pass> ref_ms=<read-write
//       pass> ratio=<median of the pair ratios> lo=<25th percentile> hi=<75th percentile>
//
// Both sides read the same depth buffer and write the same output buffer, so they move the
// same bytes through the same cache levels: at 2048 x 2048 the two buffers (32 MiB) do not
// stay in the caches between runs; at 960 x 640 (4.7 MiB) they live in the last-level cache
// for both. "random" is a depth buffer of random bytes (most pixels fresh dots, the shift
// changing at almost every pixel); "builtin" is the built-in depth map.
#include <cstdio>
#include <random>
#include <vector>

#include "CGPlexidoscope.h"
#include "pairs.h"
#include "win32/crt.h"

namespace {

// Keeps both passes from being optimised away.
volatile DWORD g_sink;

void RunCase(int w, int h, bool builtin, bool invert) {
  const size_t n = (size_t)w * h;
  std::vector<DWORD> depth(n), out(n);
  if (builtin) {
    MakeDefaultDepth(depth.data(), w, h);
  } else {
    std::mt19937 gen(42);
    for (DWORD& px : depth) px = (gen() & 0xFF) * 0x010101u;
  }
  CGPlexidoscope state;
  state.pDepth = depth.data();
  state.invert = invert;
  srand(1);

  auto work = [&] {
    RenderStereogram(&state, out.data(), w, h);
    g_sink = out[n / 2];
  };
  auto reference = [&] {
    const DWORD* in = depth.data();
    DWORD* o = out.data();
    for (size_t i = 0; i < n; ++i) o[i] = in[i] & 0xFF;
    g_sink = o[n / 2];
  };
  const bool large = n > 1000000;
  const bench::PairResult r =
      bench::TimePairs(work, reference, large ? 41 : 61, 3, large ? 1 : 4);
  char label[96];
  std::snprintf(label, sizeof label, "render %dx%d %s %s", w, h, builtin ? "builtin" : "random",
                invert ? "inverted" : "normal");
  bench::PrintPairs(label, r);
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
