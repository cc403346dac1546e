// CPU time per presented frame: a draw thread blits a ready 960 x 640 frame onto a window's
// DC 15 times a second for 10 seconds, once with frames that differ every time and once with
// the same frame, while the window's thread runs its message loop. Everything the process
// spends on the blit and the repaint counts; preparing the frames does not.
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM is set (e.g. xcb under Xvfb).
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "win32/windows.h"

namespace {

constexpr int kWidth = 960, kHeight = 640, kFps = 15, kSeconds = 10;

double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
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

// One run: returns CPU ms per frame.
double run(HWND h, HDC wdc, HDC a, HDC b) {
  std::atomic<bool> done{false};
  const int frames = kFps * kSeconds;
  double start = cpu_ms();
  std::thread drawer([&] {
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
      BitBlt(wdc, 0, 0, kWidth, kHeight, (i & 1) ? b : a, 0, 0, SRCCOPY);
      next += std::chrono::microseconds(1000000 / kFps);
      std::this_thread::sleep_until(next);
    }
    done = true;
    PostMessageA(h, WM_NULL, 0, 0);
  });
  MSG m;
  while (!done && GetMessageA(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  drawer.join();
  // Let the last queued repaint happen inside the measurement.
  for (int i = 0; i < 20; ++i) {
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return (cpu_ms() - start) / frames;
}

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

  double changed = run(h, wdc, a, b);
  double unchanged = run(h, wdc, a, a);
  printf("platform %s\n", used);
  printf("RESULT present_changed cpu_ms_per_frame=%.3f\n", changed);
  printf("RESULT present_unchanged cpu_ms_per_frame=%.3f ratio=%.3f\n", unchanged,
         changed > 0 ? unchanged / changed : 0.0);
  DeleteDC(a);
  DeleteDC(b);
  DeleteObject(ba);
  DeleteObject(bb);
  ReleaseDC(h, wdc);
  DestroyWindow(h);
  return 0;
}
