// Presentation cost per layer mode, each timed in interleaved pairs against plain copies that
// move the bytes its algorithm must move, and the frame pacing of the draw thread at 15
// frames per second.
//
// RESULT present_<mode> ms=<median> ref_ms=<median> ratio=<median of pair ratios> lo= hi=
// RESULT present_base_unchanged ...        (the same frame again, against the base copies)
// RESULT pacing mean_ms=<mean interval> p99_ms=<99th percentile interval>
//
// The reference of each mode copies whole frames between buffers of the frame's size, as
// many buffers as the surface itself touches, so that neither side finds its frames in a
// cache the other side cannot have:
//   base   the base layer onto the back buffer, the back buffer onto the window;
//   keyed  the same two, and the keyed layer onto the back buffer (a keyed copy reads and
//          writes what a copy reads and writes);
//   blend, add  the layer and the back buffer read out, the result written back, the back
//          buffer onto the window;
//   mask   the mask, the referenced layer and the back buffer read out, the result written
//          back, the back buffer onto the window.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "kcg.h"
#include "kwinapi.h"
#include "pairs.h"
#include "win32/windows.h"

namespace {

const int kWidth = 960;
const int kHeight = 640;
// Timed pairs per line; BENCH_PAIRS asks for more (a profiler wants a longer run).
int Pairs() {
  const char* v = std::getenv("BENCH_PAIRS");
  int n = v != nullptr ? std::atoi(v) : 0;
  return n > 101 ? n : 101;
}

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

template <class Work, class Ref>
void TimeAndPrint(const char* label, Work&& work, Ref&& reference, int pairs, int ms_digits) {
  bench::PrintPairs(label, bench::TimePairs(work, reference, pairs, 3), ms_digits);
}

// Frame-sized buffers and the copies between them that stand for one presentation.
class Copies {
 public:
  Copies(int buffers, std::vector<std::pair<int, int>> copies)
      : frames_(static_cast<size_t>(buffers),
                std::vector<DWORD>(static_cast<size_t>(kWidth) * kHeight, 0x00123456)),
        copies_(std::move(copies)) {}
  void operator()() {
    for (const auto& c : copies_) {
      std::memcpy(frames_[c.second].data(), frames_[c.first].data(),
                  frames_[c.first].size() * sizeof(DWORD));
    }
  }

 private:
  std::vector<std::vector<DWORD>> frames_;
  std::vector<std::pair<int, int>> copies_;
};

// Buffer numbers of the references. A back buffer that a whole copy of the base layer has
// just replaced reads as the base layer's own pixels, so reading it out reads kBase; writing
// it gives it pixels of its own, kBack.
enum { kBase, kBack, kWindow, kLayer, kSrc, kDst, kTemp };

Copies ReferenceOf(int mode) {
  switch (mode) {
    case LAYER_KEYED:
      return Copies(4, {{kBase, kBack}, {kLayer, kBack}, {kBack, kWindow}});
    case LAYER_BLEND:
    case LAYER_ADD:
      return Copies(6, {{kLayer, kSrc}, {kBase, kDst}, {kDst, kBack}, {kBack, kWindow}});
    case LAYER_MASK:
      // The referenced layer is the base layer.
      return Copies(
          7, {{kLayer, kTemp}, {kBase, kSrc}, {kBase, kDst}, {kDst, kBack}, {kBack, kWindow}});
    default:
      return Copies(3, {{kBase, kBack}, {kBack, kWindow}});
  }
}

LRESULT CALLBACK Proc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hWnd, msg, wParam, lParam);
}

HWND MakeWindow() {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = "BenchGraphics";
  RegisterClassExA(&wc);
  HWND hWnd = CreateWindowExA(0, "BenchGraphics", "bench", WS_OVERLAPPEDWINDOW, 0, 0, kWidth,
                              kHeight, nullptr, nullptr, nullptr, nullptr);
  if (hWnd != nullptr) SetClientSize(hWnd, kWidth, kHeight);
  return hWnd;
}

// A surface with a textured base layer and, for mode > 0, one more layer in that mode,
// presented in pairs against the mode's reference copies.
// With `changing`, one pixel of the current layer changes before every presentation, so each
// frame differs from the one before and no copy can be skipped; the cost of that pixel is the
// copy the layer's shared pixels then need, which a changed frame pays somewhere anyway.
void PresentPairs(const char* label, HWND hWnd, int mode, bool changing) {
  CKCG cg(hWnd);
  for (int i = 0; i < cg.width * cg.height; ++i)
    cg.dibDst[i] = static_cast<DWORD>(i * 2654435761u) & 0x00FFFFFF;
  cg._set_dib_dst(1);
  if (mode != 0) {
    CKCGLayer layer{};
    layer.mode = mode;
    layer.clrKey = RGB(0, 0, 0);
    layer.rcSrc = RECT{0, 0, cg.width, cg.height};
    layer.percent = 40;
    layer.refId = 1;
    int id = cg._create_layer(layer);
    // Half of the layer is key colour, so both branches of each mode run.
    for (int i = 0; i < cg.width * cg.height; ++i) cg.dibDst[i] = (i / 7) % 2 ? 0x00406080 : 0;
    cg._set_dib_dst(id);
  }
  unsigned frame = 0;
  Copies reference = ReferenceOf(mode);
  TimeAndPrint(
      label,
      [&] {
        if (changing) cg._set_pixel(0, 0, (++frame & 1) ? RGB(255, 255, 255) : RGB(1, 2, 3));
        if (cg._present() != 1) std::fprintf(stderr, "bench_graphics: _present failed\n");
      },
      reference, Pairs(), 3);
}

std::atomic<int> g_frames{0};
std::vector<Clock::time_point> g_stamps;

int StampFrame(CKCG*, int) {
  g_stamps.push_back(Clock::now());
  return ++g_frames < 151 ? 1 : 0;  // 151 stamps: 150 intervals
}

}  // namespace

// With names (present_blend, pacing, ...) only those lines are measured, e.g. under a profiler.
int main(int argc, char** argv) {
  auto wanted = [&](const char* name) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], name) == 0) return true;
    return false;
  };
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  HWND hWnd = MakeWindow();
  if (hWnd == nullptr) {
    std::fprintf(stderr, "bench_graphics: no window\n");
    return 1;
  }
  RECT rc;
  GetClientRect(hWnd, &rc);
  if (rc.right != kWidth || rc.bottom != kHeight) {
    std::fprintf(stderr, "bench_graphics: client area is %dx%d\n", rc.right, rc.bottom);
  }

  struct {
    const char* name;
    int mode;
  } const cases[] = {{"present_base", 0},
                     {"present_keyed", LAYER_KEYED},
                     {"present_blend", LAYER_BLEND},
                     {"present_add", LAYER_ADD},
                     {"present_mask", LAYER_MASK}};
  for (const auto& c : cases) {
    if (wanted(c.name)) PresentPairs(c.name, hWnd, c.mode, true);
  }
  // The same frame again: what a surface costs while its picture stands still.
  if (wanted("present_base_unchanged")) {
    PresentPairs("present_base_unchanged", hWnd, 0, false);
  }

  if (wanted("pacing")) {
    CKCG cg(hWnd);
    g_stamps.reserve(200);
    cg._set_no_wait(false);
    if (cg._start_thread(15.0f, nullptr, StampFrame) != 0) return 1;
    while (cg._is_running()) {
      PumpMessages();
      Sleep(20);
    }
    cg._stop_thread();
    std::vector<double> intervals;
    for (size_t i = 1; i < g_stamps.size(); ++i)
      intervals.push_back(Ms(g_stamps[i] - g_stamps[i - 1]));
    double sum = 0;
    for (double v : intervals) sum += v;
    std::vector<double> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    double p99 = sorted[std::min(sorted.size() - 1, (sorted.size() * 99) / 100)];
    std::printf("RESULT pacing mean_ms=%.2f p99_ms=%.2f\n", sum / intervals.size(), p99);
  }
  DestroyWindow(hWnd);
  return 0;
}
