// Shared pieces of the image tests: a GDI+ session per test and a loaded bitmap's pixels.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "corpus.h"
#include "win32/error.h"
#include "win32/gdiplus.h"

namespace image_test {

// Starts GDI+ for the test and shuts it down after, so every test starts from the same state.
class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
  }
  void TearDown() override { Gdiplus::GdiplusShutdown(token_); }

  ULONG_PTR token_ = 0;
  TempDir dir_;
};

struct Loaded {
  GpStatus status = Gdiplus::GenericError;
  DWORD error = 0;  // GetLastError right after a failed load
  UINT width = 0;
  UINT height = 0;
  std::vector<Gdiplus::ARGB> pixels;  // every pixel read with GdipBitmapGetPixel
};

// Loads `path` with the flat calls, reads its size and every pixel, and disposes of it.
inline Loaded load_all(const std::filesystem::path& path) {
  Loaded r;
  const std::wstring w = wide(path);
  GpBitmap* bitmap = nullptr;
  r.status = GdipCreateBitmapFromFile(w.c_str(), &bitmap);
  if (r.status != Gdiplus::Ok) {
    r.error = GetLastError();
    EXPECT_EQ(bitmap, nullptr);
    return r;
  }
  EXPECT_EQ(GdipGetImageWidth(bitmap, &r.width), Gdiplus::Ok);
  EXPECT_EQ(GdipGetImageHeight(bitmap, &r.height), Gdiplus::Ok);
  r.pixels.resize(static_cast<size_t>(r.width) * r.height);
  for (UINT y = 0; y < r.height; ++y) {
    for (UINT x = 0; x < r.width; ++x) {
      EXPECT_EQ(GdipBitmapGetPixel(bitmap, static_cast<INT>(x), static_cast<INT>(y),
                                   &r.pixels[static_cast<size_t>(y) * r.width + x]),
                Gdiplus::Ok);
    }
  }
  EXPECT_EQ(GdipDisposeImage(bitmap), Gdiplus::Ok);
  return r;
}

}  // namespace image_test
