// Blit and DIB transfer throughput against a plain memcpy of the same bytes, measured in
// the same run. Each figure is the median of many rounds; op and reference alternate so
// that both see the same machine load.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "win32/windows.h"

namespace {

double Ms(const std::function<void()>& fn) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Report(const char* name, const std::function<void()>& op, size_t bytes, int rounds) {
  std::vector<uint32_t> a(bytes / 4, 0x123456), b(bytes / 4);
  auto ref = [&] {
    std::memcpy(b.data(), a.data(), bytes);
    // Keep the copy from being optimised away.
    volatile uint32_t sink = b[b.size() / 2];
    (void)sink;
  };
  op();  // warm up: page in both sides
  ref();
  std::vector<double> t_op, t_ref;
  for (int i = 0; i < rounds; ++i) {
    t_op.push_back(Ms(op));
    t_ref.push_back(Ms(ref));
  }
  double m = Median(t_op), r = Median(t_ref);
  std::printf("RESULT %s ms=%.4f ref_ms=%.4f ratio=%.3f\n", name, m, r, m / r);
  std::fflush(stdout);
}

struct Surface {
  HDC dc;
  HBITMAP bm;
  HGDIOBJ old;
  Surface(int w, int h) {
    dc = CreateCompatibleDC(nullptr);
    bm = CreateBitmap(w, h, 1, 32, nullptr);
    old = SelectObject(dc, bm);
  }
  ~Surface() {
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
  }
};

BITMAPINFO Header(int w, int h) {
  BITMAPINFO bi{};
  bi.bmiHeader = BITMAPINFOHEADER{40, w, h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  return bi;
}

}  // namespace

int main() {
  const int rounds = 41;
  for (int size : {0, 1}) {
    int w = size ? 2048 : 960, h = size ? 2048 : 640;
    Surface src(w, h), dst(w, h);
    RECT r{0, 0, w, h};
    HBRUSH br = CreateSolidBrush(RGB(10, 20, 30));
    FillRect(src.dc, &r, br);
    DeleteObject(br);
    Report(
        size ? "bitblt_2048x2048" : "bitblt_960x640",
        [&] { BitBlt(dst.dc, 0, 0, w, h, src.dc, 0, 0, SRCCOPY); }, static_cast<size_t>(w) * h * 4,
        size ? 15 : rounds);
  }
  {
    // A whole-bitmap copy may share pixels instead of moving them; a copy one column in
    // moves every byte, row by row.
    const int w = 960, h = 640;
    Surface src(w, h), dst(w, h);
    RECT r{0, 0, w, h};
    HBRUSH br = CreateSolidBrush(RGB(10, 20, 30));
    FillRect(src.dc, &r, br);
    DeleteObject(br);
    Report(
        "bitblt_960x640_inset", [&] { BitBlt(dst.dc, 1, 0, w - 1, h, src.dc, 0, 0, SRCCOPY); },
        static_cast<size_t>(w) * h * 4, rounds);
  }
  {
    const int w = 960, h = 640;
    Surface src(w, h), dst(w, h);
    // Every other 8-pixel run is the key colour, as a sprite layer would have.
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < px.size(); ++i) px[i] = (i / 8) % 2 ? 0xFF00FF : 0x102030;
    BITMAPINFO bi = Header(w, -h);
    SetDIBits(src.dc, src.bm, 0, h, px.data(), &bi, DIB_RGB_COLORS);
    Report(
        "transparentblt_960x640",
        [&] { TransparentBlt(dst.dc, 0, 0, w, h, src.dc, 0, 0, w, h, RGB(255, 0, 255)); },
        static_cast<size_t>(w) * h * 4, rounds);
    std::vector<uint32_t> buf(static_cast<size_t>(w) * h);
    BITMAPINFO up = Header(w, h);
    Report(
        "getdibits_960x640",
        [&] { GetDIBits(dst.dc, src.bm, 0, h, buf.data(), &up, DIB_RGB_COLORS); },
        static_cast<size_t>(w) * h * 4, rounds);
    Report(
        "setdibits_960x640",
        [&] { SetDIBits(dst.dc, dst.bm, 0, h, px.data(), &up, DIB_RGB_COLORS); },
        static_cast<size_t>(w) * h * 4, rounds);
  }
  return 0;
}
