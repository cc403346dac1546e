// The engine on a real (offscreen) window: loading a large depth image until its
// stereogram is on screen, and the memory the program holds.
//
//   RESULT load2048 ms=<median> ref_ms=<median> ratio=<median of pair ratios> lo= hi=
//     LoadDepthImage of a 2048 x 2048 PNG until the window shows its stereogram, against
//     the image reader's decode of the same file alone plus one frame period (66 ms), in
//     interleaved pairs (load, then reference, as in pairs.h) after two untimed ones; lo
//     and hi are the 25th and 75th percentiles of the pair ratios. The loads start at points
//     spread over the old view's frame period.
//   RESULT rss start_mib=<after the first stereogram> after_one_load_mib=<after the first
//       load> after_loads_mib=<after ten loads> growth_per_load_mib=<(tenth - fourth) / 6>
//       trimmed_mib=<after the last load, once malloc has given back the memory it keeps free>
//     The first load leaves some new buffers untouched, on pages never made resident; from
//     the second on, every load frees and allocates buffers of the same size, which glibc
//     serves from memory it has kept, alternating between two heap layouts 32 MiB apart
//     once the fourth load has settled them. So growth is measured between the fourth and
//     the tenth load (same layout). trimmed_mib is a diagnostic only: what after_loads_mib
//     holds beyond it is memory that malloc keeps free, not memory in use.
#include <malloc.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "CGPlexidoscope.h"
#include "kcg.h"
#include "pairs.h"
#include "win32/gdiplus.h"
#include "win32/windows.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

LRESULT CALLBACK PlainProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hWnd, message, wParam, lParam);
}

double Ms(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double RssMiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1;
}

void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// True once the window shows the surface's latest stereogram at a few sample points.
bool OnScreen(HWND hWnd, const CGPlexidoscope& state) {
  if (!state.done || state.pcg == nullptr) return false;
  const CKCG* pcg = state.pcg;
  HDC dc = GetDC(hWnd);
  bool same = dc != nullptr;
  for (int i = 0; same && i < 16; ++i) {
    const int x = (pcg->width - 1) * i / 15;
    const int y = (pcg->height - 1) * ((i * 7) % 16) / 15;
    const DWORD px = pcg->dibDst[(size_t)(pcg->height - 1 - y) * pcg->width + x];
    same = GetPixel(dc, x, y) == (px & 0xFFFFFF);
  }
  if (dc) ReleaseDC(hWnd, dc);
  return same;
}

bool WaitOnScreen(HWND hWnd, const CGPlexidoscope& state) {
  const auto t0 = Clock::now();
  while (!OnScreen(hWnd, state)) {
    if (Ms(t0) > 20000) return false;
    Pump();
    Sleep(1);
  }
  return true;
}

}  // namespace

int main() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);

  const fs::path dir = fs::temp_directory_path() / "plx_bench_app_view";
  fs::create_directories(dir);
  const std::string png = (dir / "depth2048.png").string();
  {
    // A smooth relief with some grain, as a real depth image has.
    QImage image(2048, 2048, QImage::Format_RGB32);
    std::mt19937 gen(7);
    for (int y = 0; y < 2048; ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < 2048; ++x) {
        const int g = std::clamp(((x * 3 + y * 5) / 16 + (int)(gen() % 9)) % 256, 0, 255);
        row[x] = qRgb(g, g, g);
      }
    }
    image.save(QString::fromStdString(png), "PNG");
  }

  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "PlxBenchView";
  RegisterClassExA(&wc);
  HWND hWnd = CreateWindowExA(0, "PlxBenchView", "bench", WS_OVERLAPPEDWINDOW, 0, 0, 960, 640,
                              nullptr, nullptr, nullptr, nullptr);
  if (hWnd == nullptr) {
    std::fprintf(stderr, "bench_app_view: no window\n");
    return 1;
  }
  ShowWindow(hWnd, SW_SHOW);

  static CGPlexidoscope state;
  if (state.StartView(hWnd) != 0 || !WaitOnScreen(hWnd, state)) {
    std::fprintf(stderr, "bench_app_view: no first stereogram\n");
    return 1;
  }
  const double rssStart = RssMiB();

  WCHAR wide[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, png.c_str(), -1, wide, MAX_PATH);
  auto decodeMs = [&] {
    const auto t0 = Clock::now();
    GpBitmap* bitmap = nullptr;
    GdipCreateBitmapFromFile(wide, &bitmap);
    UINT w = 0;
    GdipGetImageWidth(bitmap, &w);
    const double ms = Ms(t0);
    GdipDisposeImage(bitmap);
    return ms + 66.0;
  };

  constexpr int kWarmup = 2, kPairs = 17;
  std::vector<double> decode, load, ratios;
  double rssOne = -1, rssFour = -1, rssTen = -1;
  for (int i = 0; i < kWarmup + kPairs; ++i) {
    // The old view's draw thread sleeps out its frame periods, so each load starts at
    // another point of that period (untimed), as a user's would.
    const auto phase = Clock::now();
    while (Ms(phase) < (i * 23) % 66) {
      Pump();
      Sleep(1);
    }
    auto loadMs = [&] {
      const auto t0 = Clock::now();
      if (!state.LoadDepthImage(hWnd, png.c_str()) || !WaitOnScreen(hWnd, state)) {
        std::fprintf(stderr, "bench_app_view: load %d failed\n", i);
        std::exit(1);
      }
      return Ms(t0);
    };
    // Strictly load, reference, load, reference, as pairs.h times them.
    const double a = loadMs();
    const double b = decodeMs();
    if (i == 0) rssOne = RssMiB();
    if (i == 3) rssFour = RssMiB();
    if (i == 9) rssTen = RssMiB();
    if (i < kWarmup) continue;
    load.push_back(a);
    decode.push_back(b);
    ratios.push_back(a / b);
  }
  bench::PrintPairs("load2048", bench::Summarise(load, decode, ratios), 1);
  const double rssAfter = rssTen;
  malloc_trim(0);
  const double rssTrimmed = RssMiB();
  std::printf(
      "RESULT rss start_mib=%.1f after_one_load_mib=%.1f after_loads_mib=%.1f "
      "growth_per_load_mib=%.1f trimmed_mib=%.1f\n",
      rssStart, rssOne, rssAfter, (rssAfter - rssFour) / 6.0, rssTrimmed);
  std::fflush(stdout);

  state.EndView();
  DestroyWindow(hWnd);
  Gdiplus::GdiplusShutdown(token);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
