// Blit and DIB transfer throughput, each timed in interleaved pairs against a plain memcpy of
// the same bytes between two buffers of the same size, as many as the operation's two sides.
//
// RESULT <op> ms=<median> ref_ms=<median> ratio=<median of pair ratios> lo= hi=
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "pairs.h"
#include "win32/windows.h"

namespace {

template <class Work, class Ref>
void TimeAndPrint(const char* label, Work&& work, Ref&& reference, int pairs, int ms_digits) {
  bench::PrintPairs(label, bench::TimePairs(work, reference, pairs, 3), ms_digits);
}

void Report(const char* name, const std::function<void()>& op, size_t bytes, int pairs) {
  std::vector<uint32_t> a(bytes / 4, 0x123456), b(bytes / 4);
  auto ref = [&] { std::memcpy(b.data(), a.data(), bytes); };
  TimeAndPrint(name, op, ref, pairs, 4);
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
  const int pairs = 101;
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
        size ? 31 : pairs);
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
        static_cast<size_t>(w) * h * 4, pairs);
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
        static_cast<size_t>(w) * h * 4, pairs);
    std::vector<uint32_t> buf(static_cast<size_t>(w) * h);
    BITMAPINFO up = Header(w, h);
    Report(
        "getdibits_960x640",
        [&] { GetDIBits(dst.dc, src.bm, 0, h, buf.data(), &up, DIB_RGB_COLORS); },
        static_cast<size_t>(w) * h * 4, pairs);
    Report(
        "setdibits_960x640",
        [&] { SetDIBits(dst.dc, dst.bm, 0, h, px.data(), &up, DIB_RGB_COLORS); },
        static_cast<size_t>(w) * h * 4, pairs);
  }
  return 0;
}
