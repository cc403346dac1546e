// CPU time per presented frame: a ready 960 x 640 frame is blitted onto a window's DC and
// the window's thread runs its message loop until the repaint that the blit asked for has
// been painted. Everything the process spends on the blit and the repaint counts (process CPU
// time, every thread); preparing the frames does not.
//
// Timed in interleaved pairs (bench/common/pairs.h):
//   present_changed    frames that differ every time, against plain copies of the frame's
//                      bytes onto a window-sized buffer and from it into a second one (what
//                      the blit and the repaint move at the least);
//   present_unchanged  the same frame again, against present_changed: ratio = its share.
// cpu_ms_per_frame is the median process CPU time of one frame.
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM is set (e.g. xcb under Xvfb).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "pairs.h"
#include "user/qt/qt_testing.h"
#include "win32/windows.h"

namespace {

constexpr int kWidth = 960, kHeight = 640, kPairs = 201;

// The processor time of the whole process, every thread, as the C library keeps it.
double cpu_ms() {
  return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

double median(std::vector<double> v) {
  return bench::Percentile(std::move(v), 0.5);
}

LRESULT CALLBACK proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(h, &ps);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcA(h, m, wp, lp);
}

HDC make_frame(HDC wdc, unsigned seed, HBITMAP* bmp) {
  HDC mem = CreateCompatibleDC(wdc);
  *bmp = CreateCompatibleBitmap(wdc, kWidth, kHeight);
  SelectObject(mem, *bmp);
  // A busy picture (random dots of a few colours), as a stereogram is.
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = kWidth;
  bi.bmiHeader.biHeight = -kHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  std::vector<uint32_t> px(static_cast<size_t>(kWidth) * kHeight);
  unsigned s = seed;
  for (auto& p : px) {
    s = s * 1103515245u + 12345u;
    p = (s >> 8) & 0xFFFFFF;
  }
  SetDIBits(mem, *bmp, 0, kHeight, px.data(), &bi, DIB_RGB_COLORS);
  return mem;
}

// Presents one frame and lets the window's thread handle what the blit asked for: the
// repaint of a changed frame, nothing for the same frame again. Records its CPU time.
class Presenter {
 public:
  Presenter(HWND h, HDC wdc) : h_(h), wdc_(wdc) {}
  void operator()(HDC frame, std::vector<double>* cpu) {
    double start = cpu_ms();
    int before = plx::QtRepaintCount(h_);
    BitBlt(wdc_, 0, 0, kWidth, kHeight, frame, 0, 0, SRCCOPY);
    MSG m;
    // A queued flush, then the widget's update request: a few passes of the event loop.
    for (int pass = 0; pass < 8 && plx::QtRepaintCount(h_) == before; ++pass) {
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    cpu->push_back(cpu_ms() - start);
    if (frame != shown_ && plx::QtRepaintCount(h_) == before) ++unpainted;
    shown_ = frame;
  }
  int unpainted = 0;  // changed frames whose repaint did not come within the passes

 private:
  HWND h_;
  HDC wdc_;
  HDC shown_ = nullptr;
};

}  // namespace

int main() {
  static std::string platform =
      std::string("QT_QPA_PLATFORM=offscreen:configfile=") + PLX_OFFSCREEN_CONFIG;
  if (!getenv("QT_QPA_PLATFORM")) putenv(platform.data());
  const char* used = getenv("QT_QPA_PLATFORM");

  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = proc;
  wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  wc.lpszClassName = "bench";
  RegisterClassExA(&wc);
  HWND h = CreateWindowExA(0, "bench", "bench_present", WS_OVERLAPPEDWINDOW, 0, 0, kWidth, kHeight,
                           nullptr, nullptr, nullptr, nullptr);
  if (!h) {
    fprintf(stderr, "bench_present: no window (error %u)\n", GetLastError());
    return 1;
  }
  // Size the client area to the frame exactly.
  RECT w, c;
  GetWindowRect(h, &w);
  GetClientRect(h, &c);
  MoveWindow(h, w.left, w.top, kWidth + (w.right - w.left) - c.right,
             kHeight + (w.bottom - w.top) - c.bottom, FALSE);
  ShowWindow(h, SW_SHOW);
  UpdateWindow(h);
  HDC wdc = GetDC(h);
  HBITMAP ba, bb;
  HDC a = make_frame(wdc, 1, &ba);
  HDC b = make_frame(wdc, 2, &bb);

  Presenter present(h, wdc);
  std::vector<double> changed_cpu, unchanged_cpu;
  HDC shown = a;
  auto changed = [&] {
    shown = shown == a ? b : a;
    present(shown, &changed_cpu);
  };
  // Two further buffers stand for the framebuffer and the window's backing store.
  std::vector<uint32_t> src(static_cast<size_t>(kWidth) * kHeight, 0x123456), fb(src.size()),
      store(src.size());
  auto copies = [&] {
    std::memcpy(fb.data(), src.data(), src.size() * 4);
    std::memcpy(store.data(), fb.data(), src.size() * 4);
  };
  bench::PairResult rc = bench::TimePairs(changed, copies, kPairs);
  double changed_ms = median(changed_cpu);
  changed_cpu.clear();
  // The frame the window shows, again.
  auto unchanged = [&] { present(shown, &unchanged_cpu); };
  bench::PairResult ru = bench::TimePairs(unchanged, changed, kPairs);
  printf("platform %s\n", used);
  printf(
      "RESULT present_changed cpu_ms_per_frame=%.3f ms=%.3f ref_ms=%.3f ratio=%.3f lo=%.3f "
      "hi=%.3f\n",
      changed_ms, rc.ms, rc.ref_ms, rc.ratio, rc.lo, rc.hi);
  printf("RESULT present_unchanged cpu_ms_per_frame=%.3f ratio=%.3f lo=%.3f hi=%.3f\n",
         median(unchanged_cpu), ru.ratio, ru.lo, ru.hi);
  if (present.unpainted > 0) {
    fprintf(stderr, "bench_present: %d changed frames were not painted in time\n",
            present.unpainted);
  }
  DeleteDC(a);
  DeleteDC(b);
  DeleteObject(ba);
  DeleteObject(bb);
  ReleaseDC(h, wdc);
  DestroyWindow(h);
  return 0;
}
