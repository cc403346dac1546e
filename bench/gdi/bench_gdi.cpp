// Blit and DIB transfer throughput, each timed in interleaved pairs against a plain memcpy of
// the same bytes between two buffers of the same size, as many as the operation's two sides.
//
// RESULT <op> ms=<median> ref_ms=<median> ratio=<median of pair ratios> lo= hi=
// PAIRS2 <op> ratio= lo= hi=   (see TimeAndPrint)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "pairs.h"
#include "win32/windows.h"

namespace {

// pairs.h alternates which side of a pair runs first. On this machine a run that follows a
// run of its own side is slower than one that follows the other side, so the ratios of single
// pairs fall into two groups (work first, reference first) and their median wanders between
// them. Two consecutive pairs, one of each order, cancel that: the median of the ratios of
// their sums, with its quartiles, follows the RESULT line as a PAIRS2 line.
template <class Work, class Ref>
void TimeAndPrint(const char* label, Work&& work, Ref&& reference, int pairs, int ms_digits) {
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::vector<double> w, r;
  auto timed_work = [&] {
    Clock::time_point t0 = Clock::now();
    work();
    w.push_back(ms(Clock::now() - t0));
  };
  auto timed_reference = [&] {
    Clock::time_point t0 = Clock::now();
    reference();
    r.push_back(ms(Clock::now() - t0));
  };
  const int warmup = 3;
  bench::PrintPairs(label, bench::TimePairs(timed_work, timed_reference, pairs, warmup), ms_digits);
  std::vector<double> q;
  for (size_t i = warmup + 1; i < w.size() && i < r.size(); i += 2)
    q.push_back((w[i - 1] + w[i]) / (r[i - 1] + r[i]));
  std::printf("PAIRS2 %s ratio=%.3f lo=%.3f hi=%.3f\n", label, bench::Percentile(q, 0.5),
              bench::Percentile(q, 0.25), bench::Percentile(q, 0.75));
  std::fflush(stdout);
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
