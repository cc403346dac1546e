// Small bitmaps to draw on and read back, shared by the GDI suites.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "gdi/draw_target.h"
#include "win32/testing.h"
#include "win32/windows.h"

namespace gdi_test {

// A memory DC holding a fresh 32-bit bitmap of w x h, filled with `fill` (0x00RRGGBB).
class Surface {
 public:
  Surface(int w, int h, uint32_t fill = 0x000000) : w_(w), h_(h) {
    dc = CreateCompatibleDC(nullptr);
    bm = CreateBitmap(w, h, 1, 32, nullptr);
    old = SelectObject(dc, bm);
    Fill(fill);
  }
  ~Surface() {
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  int w() const { return w_; }
  int h() const { return h_; }

  void Fill(uint32_t rgb) {
    std::vector<uint32_t> px(static_cast<size_t>(w_) * h_, rgb);
    Write(px);
  }
  // All pixels, top row first, 0x00RRGGBB.
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> px(static_cast<size_t>(w_) * h_);
    BITMAPINFO bi = Header();
    EXPECT_EQ(GetDIBits(dc, bm, 0, h_, px.data(), &bi, DIB_RGB_COLORS), h_);
    return px;
  }
  void Write(const std::vector<uint32_t>& px) {
    BITMAPINFO bi = Header();
    EXPECT_EQ(SetDIBits(dc, bm, 0, h_, px.data(), &bi, DIB_RGB_COLORS), h_);
  }
  uint32_t At(int x, int y) const { return Pixels()[static_cast<size_t>(y) * w_ + x]; }

  // The picture as rows of characters: '.' for `background`, '#' for anything else.
  std::string Mask(uint32_t background = 0x000000) const {
    std::string s;
    auto px = Pixels();
    for (int y = 0; y < h_; ++y) {
      for (int x = 0; x < w_; ++x)
        s += px[static_cast<size_t>(y) * w_ + x] == background ? '.' : '#';
      s += '\n';
    }
    return s;
  }

  HDC dc = nullptr;
  HBITMAP bm = nullptr;
  HGDIOBJ old = nullptr;

 private:
  BITMAPINFO Header() const {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w_;
    bi.bmiHeader.biHeight = -h_;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
  }
  int w_, h_;
};

// Rows of a picture written as strings, joined with line ends, for readable expectations.
inline std::string Rows(std::initializer_list<const char*> rows) {
  std::string s;
  for (const char* r : rows) {
    s += r;
    s += '\n';
  }
  return s;
}

// A framebuffer as the windows layer would own it, recording what each unlock reported.
class FakeFramebuffer : public plx::DrawTarget {
 public:
  FakeFramebuffer(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w) * h, 0) {}
  uint32_t* lock(int* width, int* height, int* stride) override {
    mutex_.lock();
    *width = w_;
    *height = h_;
    *stride = w_;
    return px_.data();
  }
  void unlock(const RECT& changed) override {
    reports.push_back(changed);
    mutex_.unlock();
  }
  std::vector<RECT> reports;
  std::vector<uint32_t>& pixels() { return px_; }

 private:
  std::mutex mutex_;
  int w_, h_;
  std::vector<uint32_t> px_;
};

}  // namespace gdi_test
