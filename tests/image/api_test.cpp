// Start-up rules, handles, pixel addressing, the C++ classes, paths and threads.
#include <clocale>
#include <cstdlib>
#include <thread>

#include "fixture.h"
#include "win32/error.h"
#include "win32/kernel.h"
#include "win32/testing.h"

namespace image_test {
namespace {

// 4 x 3, every pixel distinct, alpha varying.
PngLayout sample_spec() {
  PngLayout s;
  s.width = 4;
  s.height = 3;
  s.color = kRgba;
  for (uint16_t i = 0; i < 12; ++i) {
    s.samples.insert(s.samples.end(),
                     {uint16_t(i * 20), uint16_t(255 - i), uint16_t(i * 7), uint16_t(40 + i * 10)});
  }
  return s;
}

uint32_t sample_pixel(int x, int y) {
  const uint32_t i = static_cast<uint32_t>(y * 4 + x);
  return ((40 + i * 10) << 24) | ((i * 20) << 16) | ((255 - i) << 8) | (i * 7);
}

TEST(ImageStartup, ArgumentsAndVersion) {
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  EXPECT_EQ(Gdiplus::GdiplusStartup(nullptr, &input, nullptr), Gdiplus::InvalidParameter);
  EXPECT_EQ(Gdiplus::GdiplusStartup(&token, nullptr, nullptr), Gdiplus::InvalidParameter);
  Gdiplus::GdiplusStartupInput v2;
  v2.GdiplusVersion = 2;
  EXPECT_EQ(Gdiplus::GdiplusStartup(&token, &v2, nullptr), Gdiplus::UnsupportedGdiplusVersion);
  // Without the background thread the caller must receive the hooks.
  Gdiplus::GdiplusStartupInput quiet(nullptr, TRUE, FALSE);
  EXPECT_EQ(Gdiplus::GdiplusStartup(&token, &quiet, nullptr), Gdiplus::InvalidParameter);

  Gdiplus::GdiplusStartupOutput output{};
  ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &quiet, &output), Gdiplus::Ok);
  ASSERT_NE(output.NotificationHook, nullptr);
  ASSERT_NE(output.NotificationUnhook, nullptr);
  ULONG_PTR hook = 0;
  EXPECT_EQ(output.NotificationHook(&hook), Gdiplus::Ok);
  output.NotificationUnhook(hook);
  Gdiplus::GdiplusShutdown(token);
}

// Loading needs a live start-up; start-ups nest; unknown tokens change nothing.
TEST(ImageStartup, LoadingNeedsALiveStartup) {
  TempDir dir;
  const std::wstring path = wide(dir.write("a.png", png_bytes(sample_spec())));
  auto load_status = [&] {
    GpBitmap* b = nullptr;
    const GpStatus s = GdipCreateBitmapFromFile(path.c_str(), &b);
    if (b != nullptr) GdipDisposeImage(b);
    return s;
  };
  EXPECT_EQ(load_status(), Gdiplus::GdiplusNotInitialized);

  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR first = 0, second = 0;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&first, &input, nullptr), Gdiplus::Ok);
  ASSERT_EQ(Gdiplus::GdiplusStartup(&second, &input, nullptr), Gdiplus::Ok);
  EXPECT_NE(first, second);
  EXPECT_EQ(load_status(), Gdiplus::Ok);
  Gdiplus::GdiplusShutdown(first);
  Gdiplus::GdiplusShutdown(first);          // already ended: ignored
  Gdiplus::GdiplusShutdown(second + 1000);  // never issued: ignored
  EXPECT_EQ(load_status(), Gdiplus::Ok);

  // A bitmap that outlives the shut-down stays readable and disposable.
  GpBitmap* kept = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromFile(path.c_str(), &kept), Gdiplus::Ok);
  Gdiplus::GdiplusShutdown(second);
  EXPECT_EQ(load_status(), Gdiplus::GdiplusNotInitialized);
  Gdiplus::ARGB c = 0;
  EXPECT_EQ(GdipBitmapGetPixel(kept, 3, 2, &c), Gdiplus::Ok);
  EXPECT_EQ(c, sample_pixel(3, 2));
  EXPECT_EQ(GdipDisposeImage(kept), Gdiplus::Ok);
}

class ImageHandles : public ImageTest {
 protected:
  GpBitmap* load(const char* name) {
    GpBitmap* b = nullptr;
    const std::wstring p = wide(dir_.write(name, png_bytes(sample_spec())));
    EXPECT_EQ(GdipCreateBitmapFromFile(p.c_str(), &b), Gdiplus::Ok);
    return b;
  }
};

TEST_F(ImageHandles, PixelAddressing) {
  GpBitmap* b = load("a.png");
  ASSERT_NE(b, nullptr);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      Gdiplus::ARGB c = 0;
      ASSERT_EQ(GdipBitmapGetPixel(b, x, y, &c), Gdiplus::Ok);
      EXPECT_EQ(c, sample_pixel(x, y)) << x << "," << y;
    }
  }
  const int outside[][2] = {{-1, 0}, {0, -1},        {4, 0},        {0, 3},
                            {4, 3},  {INT32_MIN, 0}, {0, INT32_MAX}};
  for (const auto& xy : outside) {
    Gdiplus::ARGB c = 0x12345678u;
    EXPECT_EQ(GdipBitmapGetPixel(b, xy[0], xy[1], &c), Gdiplus::InvalidParameter);
    EXPECT_EQ(c, 0x12345678u) << "left alone";
  }
  EXPECT_EQ(GdipBitmapGetPixel(b, 0, 0, nullptr), Gdiplus::InvalidParameter);
  EXPECT_EQ(GdipGetImageWidth(b, nullptr), Gdiplus::InvalidParameter);
  EXPECT_EQ(GdipDisposeImage(b), Gdiplus::Ok);
}

// A disposed, foreign or null handle is refused, including right after it was read from
// (when this thread still remembers it).
TEST_F(ImageHandles, StaleAndForeignHandles) {
  GpBitmap* a = load("a.png");
  GpBitmap* b = load("b.png");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  Gdiplus::ARGB c = 0;
  ASSERT_EQ(GdipBitmapGetPixel(a, 1, 1, &c), Gdiplus::Ok);
  ASSERT_EQ(GdipDisposeImage(a), Gdiplus::Ok);

  int local = 0;
  GpBitmap* foreign = reinterpret_cast<GpBitmap*>(&local);
  GpBitmap* dead[] = {a, foreign, nullptr};
  for (GpBitmap* h : dead) {
    SetLastError(0);
    UINT w = 77;
    EXPECT_EQ(GdipBitmapGetPixel(h, 1, 1, &c), Gdiplus::InvalidParameter);
    EXPECT_EQ(GdipGetImageWidth(h, &w), Gdiplus::InvalidParameter);
    EXPECT_EQ(GdipGetImageHeight(h, &w), Gdiplus::InvalidParameter);
    EXPECT_EQ(w, 77u);
    EXPECT_EQ(GdipDisposeImage(h), Gdiplus::InvalidParameter);
    if (h != nullptr) {
      EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
    }
  }
  // The other bitmap is untouched, read alternately with a new one.
  GpBitmap* d = load("d.png");
  for (int i = 0; i < 4; ++i) {
    GpBitmap* h = i % 2 ? b : d;
    ASSERT_EQ(GdipBitmapGetPixel(h, i, 2, &c), Gdiplus::Ok);
    EXPECT_EQ(c, sample_pixel(i, 2));
  }
  EXPECT_EQ(GdipDisposeImage(b), Gdiplus::Ok);
  EXPECT_EQ(GdipDisposeImage(d), Gdiplus::Ok);
}

TEST_F(ImageHandles, NullArguments) {
  GpBitmap* b = reinterpret_cast<GpBitmap*>(1);
  EXPECT_EQ(GdipCreateBitmapFromFile(nullptr, &b), Gdiplus::InvalidParameter);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(GdipCreateBitmapFromFile(L"x.png", nullptr), Gdiplus::InvalidParameter);
}

TEST_F(ImageHandles, InjectedFailures) {
  const std::wstring p = wide(dir_.write("a.png", png_bytes(sample_spec())));
  PlxFailNext("GdipCreateBitmapFromFile", ERROR_NOT_ENOUGH_MEMORY);
  GpBitmap* b = nullptr;
  EXPECT_EQ(GdipCreateBitmapFromFile(p.c_str(), &b), Gdiplus::Win32Error);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
  EXPECT_EQ(b, nullptr);

  // A pixel failure is honoured however warm the reads before it were, and only once.
  ASSERT_EQ(GdipCreateBitmapFromFile(p.c_str(), &b), Gdiplus::Ok);
  Gdiplus::ARGB c = 0;
  ASSERT_EQ(GdipBitmapGetPixel(b, 1, 1, &c), Gdiplus::Ok);
  PlxFailNext("GdipBitmapGetPixel", ERROR_INVALID_DATA, 1, 1);
  EXPECT_EQ(GdipBitmapGetPixel(b, 2, 1, &c), Gdiplus::Ok);
  EXPECT_EQ(c, sample_pixel(2, 1));
  c = 0x12345678u;
  SetLastError(0);
  EXPECT_EQ(GdipBitmapGetPixel(b, 3, 1, &c), Gdiplus::Win32Error);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_DATA});
  EXPECT_EQ(c, 0x12345678u);
  EXPECT_EQ(GdipBitmapGetPixel(b, 3, 1, &c), Gdiplus::Ok);
  EXPECT_EQ(c, sample_pixel(3, 1));
  EXPECT_EQ(GdipDisposeImage(b), Gdiplus::Ok);
  b = nullptr;

  // `new` on a GDI+ class gives null (no exception) when its memory cannot be had.
  PlxFailNext("GdipAlloc", ERROR_NOT_ENOUGH_MEMORY);
  Gdiplus::Bitmap* bitmap = new Gdiplus::Bitmap(p.c_str());
  EXPECT_EQ(bitmap, nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
  PlxFaultReset();
}

TEST_F(ImageTest, BitmapClass) {
  const std::wstring good = wide(dir_.write("a.png", png_bytes(sample_spec())));
  Gdiplus::Bitmap* bitmap = new Gdiplus::Bitmap(good.c_str());
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetLastStatus(), Gdiplus::Ok);
  EXPECT_EQ(bitmap->GetWidth(), 4u);
  EXPECT_EQ(bitmap->GetHeight(), 3u);
  Gdiplus::Color color;
  EXPECT_EQ(bitmap->GetPixel(2, 1, &color), Gdiplus::Ok);
  EXPECT_EQ(color.GetValue(), sample_pixel(2, 1));
  EXPECT_EQ(color.GetA(), sample_pixel(2, 1) >> 24);
  EXPECT_EQ(color.GetR(), (sample_pixel(2, 1) >> 16) & 255);
  // A failed call is reported once by GetLastStatus, then the object is back to Ok.
  EXPECT_EQ(bitmap->GetPixel(4, 0, &color), Gdiplus::InvalidParameter);
  EXPECT_EQ(color.GetValue(), sample_pixel(2, 1));
  EXPECT_EQ(bitmap->GetLastStatus(), Gdiplus::InvalidParameter);
  EXPECT_EQ(bitmap->GetLastStatus(), Gdiplus::Ok);
  delete bitmap;

  // A bitmap that did not load keeps saying why, and has no size.
  const std::wstring missing = wide(dir_.path() / "missing.png");
  Gdiplus::Bitmap failed(missing.c_str());
  EXPECT_EQ(failed.GetLastStatus(), Gdiplus::FileNotFound);
  EXPECT_EQ(failed.GetWidth(), 0u);
  EXPECT_EQ(failed.GetLastStatus(), Gdiplus::InvalidParameter);
  EXPECT_EQ(failed.GetLastStatus(), Gdiplus::FileNotFound);

  Gdiplus::Image* image = Gdiplus::Image::FromFile(good.c_str());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetLastStatus(), Gdiplus::Ok);
  EXPECT_EQ(image->GetWidth(), 4u);
  delete image;
}

// The name's bytes are used as they are, whatever the locale says about them.
TEST_F(ImageTest, JapaneseAndAstralNamesUnderCLocale) {
  setenv("LANG", "C", 1);
  setenv("LC_ALL", "C", 1);
  std::setlocale(LC_ALL, "C");
  const char* names[] = {"遠近画像.png", "深度_テスト画像 (1).png", "\xF0\x9F\x97\xBB.png"};
  for (const char* name : names) {
    const Loaded got = load_all(dir_.write(name, png_bytes(sample_spec())));
    ASSERT_EQ(got.status, Gdiplus::Ok) << name;
    EXPECT_EQ(got.pixels[5], sample_pixel(1, 1));
    // The program's road: its narrow path turned wide by the platform's conversion.
    const std::string narrow = (dir_.path() / name).string();
    WCHAR widePath[MAX_PATH];
    ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, widePath, MAX_PATH), 0);
    GpBitmap* b = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromFile(widePath, &b), Gdiplus::Ok) << name;
    if (b != nullptr) GdipDisposeImage(b);
  }
  // Wide text is UTF-32 here: a lone surrogate half (or a UTF-16 pair) names no file.
  const std::filesystem::path p = dir_.path() / "\xF0\x9F\x97\xBB.png";
  std::wstring w = wide(dir_.path()) + L"/";
  w.push_back(static_cast<wchar_t>(0xD83D));
  w.push_back(static_cast<wchar_t>(0xDDFB));
  w += L".png";
  GpBitmap* b = nullptr;
  EXPECT_EQ(GdipCreateBitmapFromFile(w.c_str(), &b), Gdiplus::InvalidParameter) << p;
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NO_UNICODE_TRANSLATION});
  EXPECT_EQ(b, nullptr);
}

// Bitmaps are read from several threads at once, and loaded on several threads at once; a
// disposal racing with reads on another thread makes them fail, never crash.
TEST_F(ImageTest, Threads) {
  PngLayout big;
  big.width = 64;
  big.height = 64;
  big.color = kRgba;
  for (uint32_t i = 0; i < 64 * 64; ++i) {
    big.samples.insert(big.samples.end(), {uint16_t(i & 255), uint16_t((i >> 6) & 255),
                                           uint16_t((i * 3) & 255), uint16_t(255 - (i & 127))});
  }
  auto expect_at = [](uint32_t x, uint32_t y) {
    const uint32_t i = y * 64 + x;
    return ((255 - (i & 127)) << 24) | ((i & 255) << 16) | (((i >> 6) & 255) << 8) |
           ((i * 3) & 255);
  };
  const std::wstring path = wide(dir_.write("big.png", png_bytes(big)));
  GpBitmap* shared = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromFile(path.c_str(), &shared), Gdiplus::Ok);

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      GpBitmap* own = nullptr;
      if (GdipCreateBitmapFromFile(path.c_str(), &own) != Gdiplus::Ok) ++wrong;
      for (int round = 0; round < 20; ++round) {
        for (uint32_t y = 0; y < 64; ++y) {
          for (uint32_t x = 0; x < 64; ++x) {
            Gdiplus::ARGB c = 0;
            GpBitmap* which = (x + round + t) % 2 ? shared : own;
            if (GdipBitmapGetPixel(which, x, y, &c) != Gdiplus::Ok || c != expect_at(x, y)) ++wrong;
          }
        }
      }
      if (GdipDisposeImage(own) != Gdiplus::Ok) ++wrong;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);

  // Reads until the disposal on this thread shows; every read before it is right.
  std::atomic<int> bad_pixels{0};
  std::thread reader([&] {
    for (;;) {
      Gdiplus::ARGB c = 0;
      const GpStatus s = GdipBitmapGetPixel(shared, 5, 7, &c);
      if (s == Gdiplus::Ok && c != expect_at(5, 7)) ++bad_pixels;
      if (s != Gdiplus::Ok && s != Gdiplus::InvalidParameter) ++bad_pixels;
      if (s == Gdiplus::InvalidParameter) break;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(GdipDisposeImage(shared), Gdiplus::Ok);
  reader.join();
  EXPECT_EQ(bad_pixels.load(), 0);
}

}  // namespace
}  // namespace image_test
