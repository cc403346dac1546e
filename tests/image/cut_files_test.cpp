// Files whose picture data ends before their header says it should: a transfer cut off, a
// file read while it is still being written. Every format refuses them with one status,
// InvalidParameter ("damaged or cut short"), at every cut; none gives a partial picture.
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "fixture.h"

namespace image_test {
namespace {

std::string qt_file(const QImage& image, const char* format, bool progressive = false) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(90);
  writer.setProgressiveScanWrite(progressive);
  if (!writer.write(image)) ADD_FAILURE() << "cannot write " << format;
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

QImage pattern_image(int w, int h, QImage::Format format) {
  QImage image(w, h, QImage::Format_RGB32);
  std::mt19937 gen(static_cast<uint32_t>(w * h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      image.setPixel(x, y, qRgb((x * 255) / w, (y * 255) / h, static_cast<int>(gen() & 0xFF)));
    }
  }
  return image.convertToFormat(format);
}

uint32_t be32_at(const std::string& b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
         (uint32_t(uint8_t(b[at + 2])) << 8) | uint8_t(b[at + 3]);
}

// Where a PNG's picture data ends: after its last IDAT chunk, CRC included (a file that
// ends there, its end chunk missing, still holds the whole picture).
size_t png_data_end(const std::string& png) {
  size_t at = 8, end = 0;
  while (at + 12 <= png.size()) {
    const uint32_t len = be32_at(png, at);
    if (png.compare(at + 4, 4, "IDAT") == 0) end = at + 12 + len;
    at += 12 + len;
  }
  return end;
}

// Where a GIF's first frame ends: after the empty sub-block that closes its data (a file
// that ends there, its trailer missing, still holds the whole picture).
size_t gif_data_end(const std::string& gif) {
  size_t at = 13 + 3 * (size_t{2} << (uint8_t(gif[10]) & 7));
  while (uint8_t(gif[at]) != 0x2C) {
    at += 2;
    while (gif[at] != 0) at += 1 + uint8_t(gif[at]);
    ++at;
  }
  at += 10 + 1;  // descriptor (no local table), minimum code size
  while (gif[at] != 0) at += 1 + uint8_t(gif[at]);
  return at + 1;
}

struct CutCase {
  const char* name;
  std::string bytes;
  size_t header;    // the bytes that tell the format and its size
  size_t data_end;  // where the picture data is whole
};

std::string plain(const char* magic, int w, int h, int maxval, int per_pixel) {
  std::string s = std::string(magic) + "\n# cut at every sample\n" + std::to_string(w) + " " +
                  std::to_string(h) + "\n";
  if (maxval > 1) s += std::to_string(maxval) + "\n";
  // The last sample has one digit: a file cut inside a longer last number would read as
  // a whole picture with another value, which no reader can tell from a whole file.
  const int n = w * h * per_pixel;
  for (int i = 0; i < n; ++i) {
    s += std::to_string(maxval == 1 ? i % 2 : i + 1 == n ? 7 : (i * 37) % (maxval + 1));
    s += i % 12 == 11 ? '\n' : ' ';
  }
  return s;
}

std::string raw(const char* magic, int w, int h, int maxval, int per_pixel) {
  std::string s = std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
  if (maxval > 1) s += std::to_string(maxval) + "\n";
  const size_t n = maxval == 1 ? static_cast<size_t>((w + 7) / 8) * h
                               : static_cast<size_t>(w) * h * per_pixel * (maxval > 255 ? 2 : 1);
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i * 7));
  return s;
}

std::vector<CutCase> cut_cases() {
  std::vector<CutCase> cases;
  auto add = [&](const char* name, std::string bytes, size_t header, size_t data_end = 0) {
    const size_t end = data_end == 0 ? bytes.size() : data_end;
    cases.push_back({name, std::move(bytes), header, end});
  };
  PngLayout rgb;
  rgb.width = 23;
  rgb.height = 19;
  rgb.color = kRgb;
  rgb.samples.resize(23 * 19 * 3);
  for (size_t i = 0; i < rgb.samples.size(); ++i)
    rgb.samples[i] = static_cast<uint16_t>(i * 13 % 256);
  rgb.idat_size = 300;
  const std::string png_rgb = png_bytes(rgb);
  add("png_rgb", png_rgb, 33, png_data_end(png_rgb));
  PngLayout wide = rgb;
  wide.bit_depth = 16;
  for (auto& v : wide.samples) v = static_cast<uint16_t>(v * 257 + 3);
  const std::string png16 = png_bytes(wide);
  add("png_rgb16", png16, 33, png_data_end(png16));
  PngLayout laced = rgb;
  laced.interlaced = true;
  const std::string png_laced = png_bytes(laced);
  add("png_interlaced", png_laced, 33, png_data_end(png_laced));

  add("jpeg_baseline", qt_file(pattern_image(64, 40, QImage::Format_RGB32), "jpeg"), 200);
  add("jpeg_progressive", qt_file(pattern_image(64, 40, QImage::Format_RGB32), "jpeg", true), 200);
  add("jpeg_grey", qt_file(pattern_image(64, 40, QImage::Format_Grayscale8), "jpeg"), 200);

  // 29 pixels take 87 bytes of an 88-byte row: the last row's padding is needed too.
  add("bmp24", qt_file(pattern_image(29, 17, QImage::Format_RGB32), "bmp"), 54);
  add("bmp8", qt_file(pattern_image(29, 17, QImage::Format_Indexed8), "bmp"), 54 + 1024);
  add("bmp1", qt_file(pattern_image(29, 17, QImage::Format_Mono), "bmp"), 54 + 8);
  {
    // Run-length data: runs of 10, then an end of line, in 6 rows, then the end of bitmap.
    std::string b = bmp24_bytes(1, 1, {0});
    std::string data;
    for (int y = 0; y < 6; ++y) data += std::string("\x0A\x01\x0A\x02\x00\x00", 6);
    data += std::string("\x00\x01", 2);
    std::string head = b.substr(0, 54);
    auto put = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) head[at + i] = static_cast<char>(v >> (8 * i));
    };
    put(18, 20);
    put(22, 6);
    head[28] = 8;
    head[29] = 0;
    put(30, 1);  // RLE8
    put(46, 256);
    std::string palette;
    for (int i = 0; i < 256; ++i) palette += {char(i), char(i), char(255 - i), 0};
    put(10, 54 + 1024);
    const std::string file = head + palette + data;
    add("bmp_rle8", file, 54 + 1024, file.size() - 2);  // the end of bitmap may be missing
  }

  GifFrame f;
  f.width = 37;
  f.height = 21;
  for (int i = 0; i < 37 * 21; ++i) f.indices.push_back(static_cast<uint8_t>((i * 7 + i / 37) % 5));
  const std::string gif =
      gif_bytes(37, 21, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, {f});
  add("gif", gif, 13 + 24, gif_data_end(gif));
  GifFrame laced_frame = f;
  laced_frame.interlaced = true;
  const std::string gif_laced =
      gif_bytes(37, 21, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, {laced_frame});
  add("gif_interlaced", gif_laced, 13 + 24, gif_data_end(gif_laced));

  for (const auto& [name, text] : {std::pair{"pbm_plain", plain("P1", 13, 7, 1, 1)},
                                   std::pair{"pgm_plain", plain("P2", 9, 7, 1000, 1)},
                                   std::pair{"ppm_plain", plain("P3", 9, 7, 255, 3)}}) {
    add(name, text, 30, text.size() - 1);  // the last separator may be missing
  }
  add("pbm_raw", raw("P4", 13, 7, 1, 1), 9);
  add("pgm_raw_16bit", raw("P5", 9, 7, 65535, 1), 15);
  add("ppm_raw", raw("P6", 9, 7, 255, 3), 13);
  const std::string pam_head =
      "P7\nWIDTH 5\nHEIGHT 4\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  add("pam", pam_head + std::string(5 * 4 * 4, '\x33'), pam_head.size());
  return cases;
}

// Cut points spread over the whole picture data, and its last few bytes.
std::vector<size_t> cut_points(const CutCase& c) {
  std::set<size_t> points;
  constexpr size_t kSpread = 48;
  for (size_t i = 0; i < kSpread; ++i)
    points.insert(c.header + (c.data_end - c.header) * i / kSpread);
  for (size_t back = 1; back <= 3; ++back) points.insert(c.data_end - back);
  return std::vector<size_t>(points.begin(), points.end());
}

class ImageCutFiles : public ImageTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(ImageCutFiles, RefusedAtEveryCut) {
  const CutCase c = cut_cases()[GetParam()];
  SCOPED_TRACE(c.name);
  const Loaded whole = load_all(dir_.write("whole", c.bytes));
  ASSERT_EQ(whole.status, Gdiplus::Ok);
  // Cut where the picture is whole (an end chunk, a trailer, a row's padding missing): it
  // loads, the same picture.
  const Loaded at_end = load_all(dir_.write("at-end", c.bytes.substr(0, c.data_end)));
  ASSERT_EQ(at_end.status, Gdiplus::Ok);
  EXPECT_EQ(at_end.pixels, whole.pixels);
  std::string refused;
  for (size_t cut : cut_points(c)) {
    const Loaded got = load_all(dir_.write("cut", c.bytes.substr(0, cut)));
    if (got.status != Gdiplus::InvalidParameter) {
      refused += " " + std::to_string(cut) + ":" + std::to_string(got.status);
    }
  }
  EXPECT_EQ(refused, "") << "cuts (of " << c.bytes.size() << " bytes) not refused as damaged";
  // Cut inside the header: some failure, never a picture.
  for (size_t cut = 4; cut < c.header; cut += std::max<size_t>(1, c.header / 16)) {
    EXPECT_NE(load_all(dir_.write("cut", c.bytes.substr(0, cut))).status, Gdiplus::Ok) << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(Image, ImageCutFiles, ::testing::Range<size_t>(0, cut_cases().size()),
                         [](const auto& info) {
                           return std::string(cut_cases()[info.param].name);
                         });

// A file read again and again while another thread writes it, a piece at a time: each
// load is either refused or the whole picture, never the part written so far.
TEST_F(ImageTest, FileBeingWrittenNeverLoadsInPart) {
  const QImage image = pattern_image(96, 64, QImage::Format_RGB32);
  PngLayout layout;
  layout.width = 96;
  layout.height = 64;
  layout.color = kRgb;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 96; ++x) {
      const QRgb p = image.pixel(x, y);
      layout.samples.insert(layout.samples.end(),
                            {uint16_t(qRed(p)), uint16_t(qGreen(p)), uint16_t(qBlue(p))});
    }
  }
  layout.idat_size = 1000;
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"bmp", qt_file(image, "bmp")},
      {"jpeg", qt_file(image, "jpeg")},
      {"gif", gif_bytes(96, 64, {0x102030, 0xF0E0D0, 0x00FF00},
                        {GifFrame{0, 0, 96, 64, std::vector<uint8_t>(96 * 64, 1), -1, false, 10}})},
      {"png", png_bytes(layout)}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const std::filesystem::path path = dir_.path() / f.name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    const Loaded whole = load_all(dir_.write(std::string("whole-") + f.name, f.bytes));
    ASSERT_EQ(whole.status, Gdiplus::Ok);
    std::atomic<bool> done{false};
    std::thread writer([&] {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      constexpr size_t kPieces = 57;
      for (size_t i = 0; i < kPieces; ++i) {
        const size_t from = f.bytes.size() * i / kPieces, to = f.bytes.size() * (i + 1) / kPieces;
        out.write(f.bytes.data() + from, static_cast<std::streamsize>(to - from));
        out.flush();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
      done = true;
    });
    int loads = 0, partial = 0;
    while (!done) {
      const Loaded got = load_all(path);
      ++loads;
      if (got.status == Gdiplus::Ok && got.pixels != whole.pixels) ++partial;
      if (got.status != Gdiplus::Ok && got.status != Gdiplus::InvalidParameter &&
          got.status != Gdiplus::UnknownImageFormat) {
        ADD_FAILURE() << "status " << got.status;
      }
    }
    writer.join();
    EXPECT_EQ(partial, 0) << "of " << loads << " loads";
    EXPECT_EQ(load_all(path).pixels, whole.pixels);
  }
}

}  // namespace
}  // namespace image_test
