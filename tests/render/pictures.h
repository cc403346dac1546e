// The render tests' pictures: the program's outputs read back, and the engine's own
// pictures of the same depth to hold them to.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "CGPlexidoscope.h"
#include "DepthConversion.h"
#include "cli_harness.h"
#include "generator.h"
#include "klog.h"
#include "win32/gdiplus.h"

namespace clitest {

// A picture read back: top row first, 0x00RRGGBB.
struct Image {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  std::string form;  // a Netpbm file's magic, "P5", "P6" or "P7"; empty for any other file
  int channels = 0;  // a Netpbm file's samples per pixel: 1 (grey) or 3
  uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
};

// Netpbm P5/P6/P7 with maxval 255, read by hand; false for anything else, or a size that
// is not the header's.
inline bool ParseNetpbm(const std::string& b, Image* img) {
  std::istringstream s(b);
  std::string magic;
  s >> magic;
  int depth = 0, maxval = 0;
  if (magic == "P7") {
    std::string key;
    while (s >> key && key != "ENDHDR") {
      if (key == "WIDTH")
        s >> img->w;
      else if (key == "HEIGHT")
        s >> img->h;
      else if (key == "DEPTH")
        s >> depth;
      else if (key == "MAXVAL")
        s >> maxval;
      else if (key == "TUPLTYPE")
        s >> key;
    }
  } else if (magic == "P5" || magic == "P6") {
    s >> img->w >> img->h >> maxval;
    depth = magic == "P5" ? 1 : 3;
  } else {
    return false;
  }
  s.get();
  if (maxval != 255 || (depth != 1 && depth != 3) || img->w <= 0 || img->h <= 0) return false;
  const size_t start = (size_t)s.tellg();
  if (b.size() != start + (size_t)img->w * img->h * depth) return false;
  img->form = magic;
  img->channels = depth;
  img->px.resize((size_t)img->w * img->h);
  for (size_t i = 0; i < img->px.size(); ++i) {
    const unsigned char* p = (const unsigned char*)b.data() + start + i * depth;
    img->px[i] = depth == 1 ? p[0] * 0x010101u : ((uint32_t)p[0] << 16) | (p[1] << 8) | p[2];
  }
  return true;
}

// Any picture the image layer reads, or Netpbm by hand. The image layer needs GDI+ running
// (PictureTest).
inline bool ReadPicture(const std::string& path, Image* img) {
  const std::string bytes = Slurp(path);
  if (!bytes.empty() && bytes[0] == 'P') return ParseNetpbm(bytes, img);
  std::wstring wide(path.begin(), path.end());
  GpBitmap* bmp = nullptr;
  if (GdipCreateBitmapFromFile(wide.c_str(), &bmp) != Gdiplus::Ok) return false;
  Gdiplus::BitmapData data;
  if (GdipBitmapLockBits(bmp, nullptr, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) !=
      Gdiplus::Ok) {
    GdipDisposeImage(bmp);
    return false;
  }
  img->w = (int)data.Width;
  img->h = (int)data.Height;
  img->form.clear();
  img->channels = 0;
  img->px.resize((size_t)img->w * img->h);
  for (int y = 0; y < img->h; ++y) {
    const uint32_t* row = (const uint32_t*)((const char*)data.Scan0 + (ptrdiff_t)y * data.Stride);
    for (int x = 0; x < img->w; ++x) img->px[(size_t)y * img->w + x] = row[x] & 0xFFFFFFu;
  }
  GdipBitmapUnlockBits(bmp, &data);
  GdipDisposeImage(bmp);
  return true;
}

// The viewer's depth buffer for the Dome: bottom-up, by the loader's grey rule.
inline std::vector<DWORD> DomeDepth(int w, int h) {
  std::vector<DWORD> d((size_t)w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) d[(size_t)(h - 1 - y) * w + x] = DepthFromArgb(Dome(x, y, w, h));
  return d;
}

// The engine's pass over the w x h depth buffer `state` holds, from a seed, top row first.
inline Image EnginePass(const CGPlexidoscope& state, int w, int h, uint32_t seed) {
  std::vector<DWORD> out((size_t)w * h);
  render::SeedEngineGenerator(seed);
  RenderStereogram(&state, out.data(), w, h);
  Image img;
  img.w = w;
  img.h = h;
  img.px.resize(out.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.px[(size_t)y * w + x] = out[(size_t)(h - 1 - y) * w + x];
  return img;
}

// The viewer's picture of a bottom-up depth buffer from a seed, top row first.
inline Image EnginePicture(std::vector<DWORD> depth, int w, int h, uint32_t seed, bool invert) {
  CGPlexidoscope state;
  state.pDepth = depth.data();
  state.invert = invert;
  const Image img = EnginePass(state, w, h, seed);
  state.pDepth = nullptr;  // the buffer is ours, not the state's to free
  return img;
}

// The viewer's picture of a file from a seed: its loader's depth buffer, its pass. The
// loader needs GDI+ running and a log (PictureTest).
inline Image ViewersPicture(const std::string& path, uint32_t seed, bool invert) {
  CGPlexidoscope state;
  state.invert = invert;
  EXPECT_TRUE(state.LoadDepthImage(nullptr, path.c_str())) << path;
  return EnginePass(state, state.depth_width, state.depth_height, seed);
}

// A scratch test with what reading pictures and the viewer's loader need: GDI+ running for
// the suite, and a log of the test's own in its scratch folder (test processes run in
// parallel, and each would rotate a log they shared).
class PictureTest : public ScratchTest {
 protected:
  static void SetUpTestSuite() {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
  }
  static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(token_); }
  void SetUp() override {
    ScratchTest::SetUp();
    // The loader logs that it has no window to size.
    g_logManager.Setup((dir_.string() + "/").c_str(), "loader", 10, 0);
  }
  static inline ULONG_PTR token_ = 0;
};

}  // namespace clitest
