// Presentation cost per layer mode against a memcpy of one 960 x 640 frame, and the frame
// pacing of the draw thread at 15 frames per second.
//
// RESULT present_<mode> ms=<median> ref_ms=<median> ratio=<ms / ref_ms>  (every frame changed)
// RESULT present_base_unchanged ...                                    (the same frame again)
// RESULT pacing mean_ms=<mean interval> p99_ms=<99th percentile interval>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kcg.h"
#include "kwinapi.h"
#include "win32/windows.h"

namespace {

const int kWidth = 960;
const int kHeight = 640;
const int kRuns = 41;

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

template <class F>
double MedianMs(F f) {
  for (int i = 0; i < 3; ++i) f();  // warm up
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    Clock::time_point start = Clock::now();
    f();
    times.push_back(Ms(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

volatile unsigned char g_sink;

double MemcpyMs() {
  static std::vector<DWORD> from(kWidth * kHeight, 0x00123456), to(kWidth * kHeight);
  return MedianMs([] {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(DWORD));
    g_sink = reinterpret_cast<unsigned char*>(to.data())[from.size() * 2 + g_sink % 4];
    from[g_sink % 7] ^= 1;
  });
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

// A surface with a textured base layer and, for mode > 0, one more layer in that mode.
// With `changing`, one pixel of the current layer changes before every presentation, so each
// frame differs from the one before and no copy can be skipped; the cost of that pixel is the
// copy the layer's shared pixels then need, which a changed frame pays somewhere anyway.
double PresentMs(HWND hWnd, int mode, bool changing) {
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
  return MedianMs([&] {
    if (changing) cg._set_pixel(0, 0, (++frame & 1) ? RGB(255, 255, 255) : RGB(1, 2, 3));
    if (cg._present() != 1) std::fprintf(stderr, "bench_graphics: _present failed\n");
  });
}

std::atomic<int> g_frames{0};
std::vector<Clock::time_point> g_stamps;

int StampFrame(CKCG*, int) {
  g_stamps.push_back(Clock::now());
  return ++g_frames < 151 ? 1 : 0;  // 151 stamps: 150 intervals
}

}  // namespace

int main() {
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
    double ms = PresentMs(hWnd, c.mode, true);
    double ref = MemcpyMs();
    std::printf("RESULT %s ms=%.3f ref_ms=%.3f ratio=%.2f\n", c.name, ms, ref, ms / ref);
    std::fflush(stdout);
  }
  {
    // The same frame again: what a surface costs while its picture stands still.
    double ms = PresentMs(hWnd, 0, false);
    double ref = MemcpyMs();
    std::printf("RESULT present_base_unchanged ms=%.3f ref_ms=%.3f ratio=%.2f\n", ms, ref,
                ms / ref);
    std::fflush(stdout);
  }

  {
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
