// Loading a 2048 x 2048 grey PNG through GDI+ and reading every pixel one call at a time,
// against Qt decoding the same bytes on its own. The ratio is what the GDI+ road costs on
// top of the decoder: reading the file, converting to ARGB once, and the pixel calls.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "win32/gdiplus.h"

namespace {

constexpr int kSide = 2048;
constexpr int kRuns = 7;

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Smooth shapes with a little noise, as a depth map has: compresses like a real one.
QByteArray make_png() {
  QImage image(kSide, kSide, QImage::Format_Grayscale8);
  std::mt19937 gen(7);
  for (int y = 0; y < kSide; ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < kSide; ++x) {
      const int dx = x - kSide / 2, dy = y - kSide / 2;
      row[x] = static_cast<uchar>(((dx * dx + dy * dy) / 9000 + (gen() & 7)) & 255);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "png");
  return bytes;
}

}  // namespace

int main() {
  const QByteArray png = make_png();
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("plx-bench-image-" + std::to_string(std::random_device{}()) + ".png");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(png.constData(), png.size());
  }
  const std::wstring wpath = QString::fromStdString(path.string()).toStdWString();

  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) {
    std::fprintf(stderr, "bench_image: GdiplusStartup failed\n");
    return 1;
  }

  std::vector<double> ours, ref, load, pixels;
  uint64_t checksum_ours = 0, checksum_ref = 0;
  for (int run = 0; run < kRuns; ++run) {
    {
      const auto t0 = std::chrono::steady_clock::now();
      QByteArray copy = png;
      QBuffer buffer(&copy);
      buffer.open(QIODevice::ReadOnly);
      QImageReader reader(&buffer);
      const QImage image = reader.read();
      ref.push_back(ms_since(t0));
      checksum_ref += image.constBits()[12345];
    }
    {
      const auto t0 = std::chrono::steady_clock::now();
      GpBitmap* bitmap = nullptr;
      UINT w = 0, h = 0;
      if (GdipCreateBitmapFromFile(wpath.c_str(), &bitmap) != Gdiplus::Ok ||
          GdipGetImageWidth(bitmap, &w) != Gdiplus::Ok ||
          GdipGetImageHeight(bitmap, &h) != Gdiplus::Ok) {
        std::fprintf(stderr, "bench_image: load failed\n");
        return 1;
      }
      load.push_back(ms_since(t0));
      uint64_t sum = 0;
      for (INT y = 0; y < static_cast<INT>(h); ++y) {
        for (INT x = 0; x < static_cast<INT>(w); ++x) {
          Gdiplus::ARGB c = 0;
          GdipBitmapGetPixel(bitmap, x, y, &c);
          sum += c & 0xFF;
        }
      }
      GdipDisposeImage(bitmap);
      ours.push_back(ms_since(t0));
      pixels.push_back(ours.back() - load.back());
      checksum_ours += sum;
    }
  }
  Gdiplus::GdiplusShutdown(token);
  std::filesystem::remove(path);

  const double ms = median(ours), ref_ms = median(ref);
  std::printf("RESULT decode_png2048 ms=%.2f ref_ms=%.2f ratio=%.3f\n", ms, ref_ms, ms / ref_ms);
  std::fflush(stdout);
  // Where the time goes, and the checksums that keep both loops' work observable.
  std::fprintf(stderr, "bench_image: load %.2f ms, %d pixel reads %.2f ms; checksums %llu %llu\n",
               median(load), kSide * kSide, median(pixels),
               static_cast<unsigned long long>(checksum_ours),
               static_cast<unsigned long long>(checksum_ref));
  return 0;
}
