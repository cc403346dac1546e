// The GDI+ image road against references that move the same bytes, timed in interleaved
// pairs (bench/common/pairs.h):
// - decode_png2048: loading a 2048 x 2048 grey PNG through GDI+ and reading every pixel one
//   call at a time, against Qt decoding the same bytes on its own. The ratio is what the
//   GDI+ road costs on top of a decoder: reading the file, the ARGB pixels, the pixel calls.
// - encode_png2048_<picture>: writing a 2048 x 2048 bitmap as a PNG file, against zlib at its
//   default level compressing the same greyscale rows and writing them to a file. Printed
//   with the size of each file: the goal is a size within 1.1 times zlib's.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../common/pairs.h"
#include "win32/gdiplus.h"

namespace {

constexpr int kSide = 2048;

// Smooth shapes with a little noise, as a depth map has: compresses like a real one.
QByteArray make_depth_png() {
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

// Grey random dots, 0x00GGGGGG as the engine writes them. A stereogram repeats each row at
// the separation of its depth (here a disc in front of a plane); noise never repeats.
std::vector<uint32_t> make_dots(bool stereogram) {
  std::vector<uint32_t> px(static_cast<size_t>(kSide) * kSide);
  std::mt19937 gen(11);
  constexpr int kPeriod = 140;
  for (int y = 0; y < kSide; ++y) {
    uint32_t* row = px.data() + static_cast<size_t>(y) * kSide;
    for (int x = 0; x < kSide; ++x) {
      const int dx = x - kSide / 2, dy = y - kSide / 2;
      const int sep = kPeriod - (dx * dx + dy * dy < 600 * 600 ? 18 : 0);
      row[x] = stereogram && x >= sep ? row[x - sep] : (gen() & 0xFFu) * 0x010101u;
    }
  }
  return px;
}

std::wstring wide(const std::filesystem::path& p) {
  return QString::fromStdString(p.string()).toStdWString();
}

bool write_file(const std::filesystem::path& p, const void* data, size_t size) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

CLSID png_encoder() {
  UINT count = 0, size = 0;
  GdipGetImageEncodersSize(&count, &size);
  std::vector<unsigned char> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  GdipGetImageEncoders(count, size, codecs);
  for (UINT i = 0; i < count; ++i) {
    if (std::wcscmp(codecs[i].MimeType, L"image/png") == 0) return codecs[i].Clsid;
  }
  std::fprintf(stderr, "bench_image: no PNG encoder\n");
  std::exit(1);
}

int bench_decode(const std::filesystem::path& dir) {
  const QByteArray png = make_depth_png();
  const std::filesystem::path path = dir / "depth.png";
  write_file(path, png.constData(), static_cast<size_t>(png.size()));
  const std::wstring wpath = wide(path);
  uint64_t checksum_ours = 0, checksum_ref = 0;
  bool failed = false;
  const bench::PairResult r = bench::TimePairs(
      [&] {
        GpBitmap* bitmap = nullptr;
        UINT w = 0, h = 0;
        if (GdipCreateBitmapFromFile(wpath.c_str(), &bitmap) != Gdiplus::Ok ||
            GdipGetImageWidth(bitmap, &w) != Gdiplus::Ok ||
            GdipGetImageHeight(bitmap, &h) != Gdiplus::Ok) {
          failed = true;
          return;
        }
        uint64_t sum = 0;
        for (INT y = 0; y < static_cast<INT>(h); ++y) {
          for (INT x = 0; x < static_cast<INT>(w); ++x) {
            Gdiplus::ARGB c = 0;
            GdipBitmapGetPixel(bitmap, x, y, &c);
            sum += c & 0xFF;
          }
        }
        GdipDisposeImage(bitmap);
        checksum_ours += sum;
      },
      [&] {
        QByteArray copy = png;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QImage image = reader.read();
        checksum_ref += image.constBits()[12345];
      },
      21, 3);
  if (failed) {
    std::fprintf(stderr, "bench_image: load failed\n");
    return 1;
  }
  bench::PrintPairs("decode_png2048", r, 2);
  std::fprintf(stderr, "bench_image: checksums %llu %llu\n",
               static_cast<unsigned long long>(checksum_ours),
               static_cast<unsigned long long>(checksum_ref));
  return 0;
}

int bench_encode(const std::filesystem::path& dir, const char* label, bool stereogram) {
  std::vector<uint32_t> px = make_dots(stereogram);
  GpBitmap* bitmap = nullptr;
  if (GdipCreateBitmapFromScan0(kSide, kSide, kSide * 4, PixelFormat32bppRGB,
                                reinterpret_cast<BYTE*>(px.data()), &bitmap) != Gdiplus::Ok) {
    std::fprintf(stderr, "bench_image: no bitmap\n");
    return 1;
  }
  const CLSID png = png_encoder();
  const std::filesystem::path ours_path = dir / "ours.png", ref_path = dir / "ref.zz";
  const std::wstring wours = wide(ours_path);
  // zlib's input: the same greyscale rows, each after its filter byte, as a PNG holds them.
  std::vector<uint8_t> raw(static_cast<size_t>(kSide) * (kSide + 1));
  for (int y = 0; y < kSide; ++y) {
    raw[static_cast<size_t>(y) * (kSide + 1)] = 0;
    for (int x = 0; x < kSide; ++x) {
      raw[static_cast<size_t>(y) * (kSide + 1) + 1 + x] =
          static_cast<uint8_t>(px[static_cast<size_t>(y) * kSide + x]);
    }
  }
  std::vector<uint8_t> packed(compressBound(raw.size()));
  uLongf ref_size = 0;
  bool failed = false;
  const bench::PairResult r = bench::TimePairs(
      [&] {
        if (GdipSaveImageToFile(bitmap, wours.c_str(), &png, nullptr) != Gdiplus::Ok) failed = true;
      },
      [&] {
        ref_size = packed.size();
        compress2(packed.data(), &ref_size, raw.data(), raw.size(), Z_DEFAULT_COMPRESSION);
        write_file(ref_path, packed.data(), ref_size);
      },
      15, 2);
  GdipDisposeImage(bitmap);
  if (failed) {
    std::fprintf(stderr, "bench_image: save failed\n");
    return 1;
  }
  bench::PrintPairs(label, r, 2);
  // The PNG's chunks add 57 bytes around the zlib stream.
  const double ours = static_cast<double>(std::filesystem::file_size(ours_path));
  std::printf("SIZE %s bytes=%.0f zlib_bytes=%.0f ratio=%.3f\n", label, ours,
              static_cast<double>(ref_size) + 57, ours / (static_cast<double>(ref_size) + 57));
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main() {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("plx-bench-image-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) {
    std::fprintf(stderr, "bench_image: GdiplusStartup failed\n");
    return 1;
  }
  int rc = bench_decode(dir);
  if (rc == 0) rc = bench_encode(dir, "encode_png2048_stereogram", true);
  if (rc == 0) rc = bench_encode(dir, "encode_png2048_noise", false);
  Gdiplus::GdiplusShutdown(token);
  std::filesystem::remove_all(dir);
  return rc;
}
