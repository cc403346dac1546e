// Whole frames copied onto a window's framebuffer: a frame shown again may cost nothing,
// but whatever was written to the source or to the window in between must always reach
// the window, and every changed frame must be reported to the backend.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "user/core.h"
#include "win32/windows.h"

namespace {

constexpr int kW = 24, kH = 12;

// Shows nothing; counts what the framebuffer reported.
class RecordingBackend : public plx::WindowBackend {
 public:
  bool create(const plx::BackendWindowParams&) override { return true; }
  void destroy() override {}
  void show(bool) override {}
  void set_title(const char*) override {}
  RECT window_rect() override { return RECT{0, 0, kW, kH}; }
  SIZE client_size() override { return SIZE{kW, kH}; }
  bool set_window_rect(int, int, int, int) override { return true; }
  void present(const uint32_t*, int, int, int, const RECT&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++presents_;
  }
  int take() {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = presents_;
    presents_ = 0;
    return n;
  }

 private:
  std::mutex mutex_;
  int presents_ = 0;
};

BITMAPINFO header(int w, int h) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  return bi;
}

std::vector<uint32_t> noise(unsigned seed) {
  std::vector<uint32_t> px(static_cast<size_t>(kW) * kH);
  for (auto& p : px) {
    seed = seed * 1103515245u + 12345u;
    p = (seed >> 8) & 0xFFFFFF;
  }
  return px;
}

// A memory DC with a kW x kH colour bitmap of noise.
struct Frame {
  explicit Frame(unsigned seed) {
    dc = CreateCompatibleDC(nullptr);
    bm = CreateBitmap(kW, kH, 1, 32, nullptr);
    old = SelectObject(dc, bm);
    Write(noise(seed));
  }
  ~Frame() {
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> px(static_cast<size_t>(kW) * kH);
    BITMAPINFO bi = header(kW, kH);
    EXPECT_EQ(GetDIBits(dc, bm, 0, kH, px.data(), &bi, DIB_RGB_COLORS), kH);
    return px;
  }
  void Write(const std::vector<uint32_t>& px) {
    BITMAPINFO bi = header(kW, kH);
    EXPECT_EQ(SetDIBits(dc, bm, 0, kH, px.data(), &bi, DIB_RGB_COLORS), kH);
  }
  HDC dc = nullptr;
  HBITMAP bm = nullptr;
  HGDIOBJ old = nullptr;
};

class WindowFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    fb->resize(kW, kH, 0x102030);
    fb->attach(&backend);
    wnd = plx::CreateTargetDC(fb);
    ASSERT_NE(wnd, nullptr);
  }
  void TearDown() override {
    plx::DeleteTargetDC(wnd);
    fb->attach(nullptr);
  }
  std::vector<uint32_t> Shown() {
    std::vector<uint32_t> px;
    fb->read([&](const uint32_t* p, int w, int h, int stride) {
      for (int y = 0; y < h; ++y) px.insert(px.end(), p + y * stride, p + y * stride + w);
    });
    return px;
  }
  // Copies the whole of `src` onto the window; true when the backend was told of a change.
  bool Show(HDC src) {
    backend.take();
    EXPECT_TRUE(BitBlt(wnd, 0, 0, kW, kH, src, 0, 0, SRCCOPY));
    return backend.take() > 0;
  }
  // Shows `f`, checks the window holds exactly its pixels, and says whether it reported.
  bool ShowAndCheck(const Frame& f, const std::string& what) {
    bool reported = Show(f.dc);
    EXPECT_EQ(Shown(), f.Pixels()) << what;
    return reported;
  }

  RecordingBackend backend;
  std::shared_ptr<plx::Framebuffer> fb = std::make_shared<plx::Framebuffer>();
  HDC wnd = nullptr;
};

// Every way of drawing into the source between two copies of it reaches the window.
TEST_F(WindowFrames, SourceDrawnIntoInBetweenIsShownAgain) {
  Frame other(99);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
  HBRUSH brush = CreateSolidBrush(RGB(200, 10, 10));
  struct Case {
    const char* name;
    std::function<void(Frame&)> draw;
  } cases[] = {
      {"SetPixel", [](Frame& f) { SetPixel(f.dc, 3, 4, RGB(9, 8, 7)); }},
      {"FillRect",
       [&](Frame& f) {
         RECT r{2, 2, 9, 5};
         FillRect(f.dc, &r, brush);
       }},
      {"LineTo",
       [&](Frame& f) {
         HGDIOBJ was = SelectObject(f.dc, pen);
         MoveToEx(f.dc, 0, 7, nullptr);
         LineTo(f.dc, 20, 7);
         SelectObject(f.dc, was);
       }},
      {"Rectangle",
       [&](Frame& f) {
         HGDIOBJ was = SelectObject(f.dc, brush);
         Rectangle(f.dc, 1, 1, 8, 8);
         SelectObject(f.dc, was);
       }},
      {"TextOutA",
       [](Frame& f) {
         SetBkMode(f.dc, OPAQUE);
         SetBkColor(f.dc, RGB(255, 255, 255));
         TextOutA(f.dc, 0, 0, "Wy", 2);
       }},
      {"SetDIBits whole", [](Frame& f) { f.Write(noise(7)); }},
      {"SetDIBits one line",
       [](Frame& f) {
         std::vector<uint32_t> line(kW, 0x00ABCDEF);
         BITMAPINFO bi = header(kW, 1);
         SetDIBits(f.dc, f.bm, 0, 1, line.data(), &bi, DIB_RGB_COLORS);
       }},
      {"BitBlt whole onto it",
       [&](Frame& f) { BitBlt(f.dc, 0, 0, kW, kH, other.dc, 0, 0, SRCCOPY); }},
      {"BitBlt part onto it", [&](Frame& f) { BitBlt(f.dc, 5, 5, 3, 3, other.dc, 0, 0, SRCCOPY); }},
      {"StretchBlt onto it",
       [&](Frame& f) { StretchBlt(f.dc, 0, 0, kW, kH, other.dc, 0, 0, kW / 2, kH, SRCCOPY); }},
      {"DSTINVERT", [](Frame& f) { BitBlt(f.dc, 0, 0, kW, kH, nullptr, 0, 0, DSTINVERT); }},
      {"BitBlt onto itself", [](Frame& f) { BitBlt(f.dc, 1, 0, kW - 1, kH, f.dc, 0, 0, SRCCOPY); }},
  };
  for (auto& c : cases) {
    Frame f(1);
    ShowAndCheck(f, c.name);
    EXPECT_FALSE(Show(f.dc)) << c.name << ": the same frame again changes nothing";
    auto before = f.Pixels();
    c.draw(f);
    ASSERT_NE(f.Pixels(), before) << c.name << " did not draw";
    EXPECT_TRUE(ShowAndCheck(f, c.name)) << c.name;
    EXPECT_FALSE(Show(f.dc)) << c.name;
  }
  DeleteObject(pen);
  DeleteObject(brush);
}

// Copies of a whole bitmap share its pixels; writing either side must show on the window.
TEST_F(WindowFrames, SharedCopyWrittenOnEitherSide) {
  Frame a(1), copy(2);
  ASSERT_TRUE(BitBlt(copy.dc, 0, 0, kW, kH, a.dc, 0, 0, SRCCOPY));  // copy now reads as a
  ShowAndCheck(a, "a");
  EXPECT_FALSE(ShowAndCheck(copy, "copy of a")) << "the copy holds the same bytes";

  SetPixel(copy.dc, 0, 0, RGB(1, 1, 1));
  EXPECT_TRUE(ShowAndCheck(copy, "copy written"));
  EXPECT_TRUE(ShowAndCheck(a, "a after its copy was written"));

  ASSERT_TRUE(BitBlt(copy.dc, 0, 0, kW, kH, a.dc, 0, 0, SRCCOPY));
  ShowAndCheck(copy, "copy shared again");
  RECT r{0, 0, kW, 3};
  FillRect(a.dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_TRUE(ShowAndCheck(a, "a written while shared"));
  EXPECT_TRUE(ShowAndCheck(copy, "copy keeps a's old pixels"));
  EXPECT_EQ(copy.Pixels(), Frame(1).Pixels());
}

// Whatever else writes to the window between two copies of one frame is painted over.
TEST_F(WindowFrames, WindowWrittenInBetweenIsPaintedOver) {
  Frame f(5);
  HBRUSH brush = CreateSolidBrush(RGB(0, 200, 0));
  struct Case {
    const char* name;
    std::function<void()> write;
  } cases[] = {
      {"another DC",
       [&] {
         HDC second = plx::CreateTargetDC(fb);
         RECT r{4, 4, 10, 8};
         FillRect(second, &r, brush);
         plx::DeleteTargetDC(second);
       }},
      {"the same DC", [&] { SetPixel(wnd, kW - 1, kH - 1, RGB(0, 0, 1)); }},
      {"erased",
       [&] {
         RECT r{0, 0, kW, kH};
         FillRect(wnd, &r, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
       }},
      {"resized",
       [&] {
         fb->resize(kW / 2, kH / 2, 0x102030);
         fb->resize(kW, kH, 0x102030);
       }},
      {"part of another frame",
       [&] {
         Frame g(6);
         BitBlt(wnd, 2, 1, 5, 5, g.dc, 0, 0, SRCCOPY);
       }},
      {"the frame itself, offset", [&] { BitBlt(wnd, 0, 0, kW, kH, f.dc, 1, 0, SRCCOPY); }},
      {"the frame itself, stretched",
       [&] { StretchBlt(wnd, 0, 0, kW, kH, f.dc, 0, 0, kW / 2, kH / 2, SRCCOPY); }},
      {"the frame itself, mirrored",
       [&] { StretchBlt(wnd, kW - 1, 0, -kW, kH, f.dc, 0, 0, kW, kH, SRCCOPY); }},
      {"the frame, inverted", [&] { BitBlt(wnd, 0, 0, kW, kH, f.dc, 0, 0, NOTSRCCOPY); }},
  };
  for (auto& c : cases) {
    ShowAndCheck(f, c.name);
    EXPECT_FALSE(Show(f.dc)) << c.name;
    auto before = Shown();
    c.write();
    ASSERT_NE(Shown(), before) << c.name << " did not write";
    EXPECT_TRUE(ShowAndCheck(f, c.name)) << c.name;
  }
  DeleteObject(brush);
}

// Two frames in turn, and one DC switching between bitmaps: each copy shows its own frame.
TEST_F(WindowFrames, FramesInTurnAndBitmapsSwappedInOneDC) {
  Frame a(1), b(2);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(ShowAndCheck(a, "a")) << i;
    EXPECT_TRUE(ShowAndCheck(b, "b")) << i;
  }
  // b's bitmap selected into a's DC: same DC, other pixels.
  ShowAndCheck(a, "a");
  HBITMAP spare = CreateBitmap(1, 1, 1, 32, nullptr);
  HGDIOBJ b_bm = SelectObject(b.dc, spare);
  HGDIOBJ a_bm = SelectObject(a.dc, b_bm);
  ASSERT_EQ(a_bm, a.bm);
  EXPECT_TRUE(Show(a.dc));
  EXPECT_EQ(Shown(), Frame(2).Pixels());
  SelectObject(a.dc, a_bm);
  SelectObject(b.dc, b_bm);
  DeleteObject(spare);
  EXPECT_TRUE(ShowAndCheck(a, "a back"));
}

// A monochrome source takes the window DC's colours, which may change between copies.
TEST_F(WindowFrames, MonochromeSourceFollowsTheTextColours) {
  HDC mono = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateBitmap(kW, kH, 1, 1, nullptr);
  HGDIOBJ old = SelectObject(mono, bm);
  BitBlt(mono, 0, 0, kW / 2, kH, nullptr, 0, 0, WHITENESS);
  SetTextColor(wnd, RGB(255, 0, 0));
  SetBkColor(wnd, RGB(0, 0, 255));
  Show(mono);
  auto first = Shown();
  EXPECT_EQ(first[0], 0x0000FFu);       // white: the background colour
  EXPECT_EQ(first[kW - 1], 0xFF0000u);  // black: the text colour
  SetTextColor(wnd, RGB(0, 255, 0));
  EXPECT_TRUE(Show(mono));
  EXPECT_EQ(Shown()[kW - 1], 0x00FF00u);
  SelectObject(mono, old);
  DeleteObject(bm);
  DeleteDC(mono);
}

// Frames copied from another thread while this one draws into the window: the last copy of
// an unchanged frame always leaves the window showing it.
TEST_F(WindowFrames, CopiesRacingOtherWritesEndShowingTheFrame) {
  Frame f(3);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    HDC second = plx::CreateTargetDC(fb);
    int i = 0;
    while (!stop) {
      const int n = i++;
      SetPixel(second, n % kW, 0, RGB(n & 0xFF, 0, 0));
    }
    plx::DeleteTargetDC(second);
  });
  for (int i = 0; i < 2000; ++i) BitBlt(wnd, 0, 0, kW, kH, f.dc, 0, 0, SRCCOPY);
  stop = true;
  writer.join();
  EXPECT_TRUE(BitBlt(wnd, 0, 0, kW, kH, f.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(Shown(), f.Pixels());
}

}  // namespace
