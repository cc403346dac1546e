// Shared pieces of the graphics suites: a top-level window of a chosen client size, a log
// redirected into a fresh temporary folder, and pixel reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kcg.h"
#include "klog.h"
#include "kwinapi.h"
#include "test_dir.h"
#include "win32/testing.h"
#include "win32/windows.h"

namespace kcgtest {

inline LRESULT CALLBACK PlainProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hWnd, msg, wParam, lParam);
}

// A window whose client area is exactly width x height, destroyed with the object. Its
// class lives while any such window does, so a suite leaves no class behind and a repeated
// run registers it afresh (windows are made on one thread only).
class TestWindow {
 public:
  TestWindow(int width, int height) {
    if (live_++ == 0) {
      WNDCLASSEXA wc{};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = PlainProc;
      wc.lpszClassName = kClass;
      RegisterClassExA(&wc);
    }
    hWnd = CreateWindowExA(0, kClass, "kcg test", WS_OVERLAPPEDWINDOW, 10, 10, width + 40,
                           height + 40, nullptr, nullptr, nullptr, nullptr);
    if (hWnd != nullptr) SetClientSize(hWnd, width, height);
  }
  ~TestWindow() {
    if (hWnd != nullptr) DestroyWindow(hWnd);
    if (--live_ == 0) UnregisterClassA(kClass, nullptr);
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND hWnd = nullptr;

 private:
  static constexpr const char* kClass = "KcgTestWindow";
  static inline int live_ = 0;
};

// Points g_logManager at a new temporary folder for the lifetime of the object.
class TempLog {
 public:
  TempLog() {
    // Per process and test, and per log within a test: parallel runs of the suite, and
    // several logs in one test, never share a folder or remove each other's.
    static int serial = 0;
    dir = testdir::ForThisTest("kcgtest");
    dir += "_" + std::to_string(++serial);
    std::filesystem::create_directories(dir);
    std::string folder = dir.string() + "/";
    g_logManager.Setup(folder.c_str(), "kcg", 10, 0);
  }
  ~TempLog() {
    g_logManager.Close();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  TempLog(const TempLog&) = delete;
  TempLog& operator=(const TempLog&) = delete;

  // Everything written to file 0 so far.
  std::string Text() const {
    std::ifstream in(dir / "kcg0.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  int Count(const std::string& needle) const {
    std::string text = Text();
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
      ++n;
    }
    return n;
  }

  std::filesystem::path dir;
};

// Pixel (x, y) from the top of a bitmap as 0x00RRGGBB, read through GetDIBits.
inline std::vector<DWORD> ReadBitmap(HBITMAP hbm, int width, int height) {
  std::vector<DWORD> rows(static_cast<size_t>(width) * height);
  BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down: index y * width + x
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = CreateCompatibleDC(nullptr);
  int lines = GetDIBits(screen, hbm, 0, height, rows.data(), &info, DIB_RGB_COLORS);
  DeleteDC(screen);
  EXPECT_EQ(lines, height);
  return rows;
}

// What the window shows, top-down, 0x00RRGGBB.
inline std::vector<DWORD> ReadWindow(CKCG& cg) {
  std::vector<DWORD> pixels(static_cast<size_t>(cg.width) * cg.height);
  for (int y = 0; y < cg.height; ++y) {
    for (int x = 0; x < cg.width; ++x) {
      COLORREF c = GetPixel(cg.hdcWnd, x, y);
      pixels[static_cast<size_t>(y) * cg.width + x] =
          (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }
  }
  return pixels;
}

// Fills dibDst with one value (0x00RRGGBB) and uploads it into layer `id`.
inline void FillLayer(CKCG& cg, int id, DWORD value) {
  for (int i = 0; i < cg.width * cg.height; ++i) cg.dibDst[i] = value;
  ASSERT_EQ(cg._set_dib_dst(id), 1);
}

}  // namespace kcgtest
