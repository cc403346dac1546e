// Memory of decodes, counted by the program's own allocator (allocator.h): the bound that
// ImageNeeds gives against the real peak of each kind of file, at its largest and at a
// small size; and memory running out anywhere in a decode or an encode, which must end in
// OutOfMemory (or success), never an exception, an abort, or another status. Each decode
// runs in a child process of its own, so that no picture memory kept from an earlier one
// (memory.h keeps released blocks for reuse) hides what it takes.
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "allocator.h"
#include "fixture.h"
#include "plx/image.h"

namespace image_test {
namespace {

// ---- Files -----------------------------------------------------------------------------

std::string qt_file(const QImage& image, const char* format, int quality = -1,
                    bool progressive = false) {
  // The encoded file is built in memory, and a quality of -1 leaves the choice to Qt's default for
  // the format. A write that fails is recorded as a test failure, and whatever bytes exist are
  // still returned.
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  writer.setProgressiveScanWrite(progressive);
  if (!writer.write(image)) ADD_FAILURE() << "cannot write " << format;
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

// Noise, which no format compresses: the largest file and the most work for each size.
QImage noise(int w, int h, QImage::Format format) {
  QImage image(w, h, format);
  // The seed comes from the size alone, so the same width and height give the same picture on
  // every run: 64 x 48 seeds with 64 * 7 + 48 = 496.
  std::mt19937 gen(static_cast<uint32_t>(w * 7 + h));
  for (int y = 0; y < h; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
    // Rows are filled as 32-bit words whatever the pixel format, padding included, which works
    // because QImage aligns its lines to 4 bytes. A Format_Mono row of 8192 pixels is 1024 bytes,
    // so 256 words.
    const int words = static_cast<int>(image.bytesPerLine() / 4);
    for (int x = 0; x < words; ++x) row[x] = gen();
  }
  return image;
}

// Appends `v` with its highest byte first, the order PNG uses for lengths, sides and checksums: 13
// becomes the bytes 0, 0, 0, 13.
void put32(std::string* out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<char>(v >> s));
}

// Appends one PNG chunk: length, type, data, CRC. The length counts the data only, while the CRC
// covers type and data, which is why those two are joined in `body` first. `type` must hold at
// least four characters.
void chunk(std::string* out, const char* type, const std::string& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  *out += body;
  put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                         static_cast<uInt>(body.size()))));
}

// A PNG of noise samples at any depth, colour type and interlacing, its stream in stored
// deflate blocks cut into IDAT chunks of `piece` bytes; `text` bytes of zTXt before it.
std::string png_noise(uint32_t w, uint32_t h, int depth, int color, bool interlaced,
                      size_t piece = 1 << 20, size_t text = 0) {
  // Indexed by PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA. The zeros at
  // 1 and 5 stand for types that PNG does not have, so `color` must not be one of them.
  static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  const size_t bits = static_cast<size_t>(kChannels[color]) * depth;
  std::mt19937 gen(w + h + depth);
  std::string raw;
  // Appends `count` rows of `cols` pixels to `raw`. It serves for a plain picture and for each
  // interlace pass alike, as a pass is laid out as a smaller picture of its own. Rows are rounded
  // up to whole bytes: 21 pixels of 64 bits make 168 bytes.
  auto rows = [&](uint32_t cols, uint32_t count) {
    const size_t line = (cols * bits + 7) / 8;
    for (uint32_t y = 0; y < count; ++y) {
      // Every row starts with its filter type; 0 means the samples follow unfiltered.
      raw.push_back(0);
      // Palette samples are cut to 4 bits because the PLTE chunk below has just 16 entries: at 8
      // bits a pixel, a larger index would point past its end.
      for (size_t i = 0; i < line; ++i)
        raw.push_back(static_cast<char>(gen() & (color == 3 ? 0x0F : 0xFF)));
    }
  };
  if (!interlaced) {
    rows(w, h);
  } else {
    // The seven Adam7 passes, each as first column, first row, column step and row step.
    static const uint32_t kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& p : kPass) {
      // A pass that starts beyond the picture has no rows at all, not even filter bytes. The test
      // also keeps the unsigned subtractions below from wrapping round.
      if (p[0] >= w || p[1] >= h) continue;
      // Both counts are rounded up. For 21 x 9, the second pass starts at column 4 with steps of
      // 8, so it holds (21 - 4 + 7) / 8 = 3 columns and (9 + 7) / 8 = 2 rows.
      rows((w - p[0] + p[2] - 1) / p[2], (h - p[1] + p[3] - 1) / p[3]);
    }
  }
  // Level 0 makes zlib store the bytes instead of compressing them, so the stream is slightly
  // longer than `raw`; compressBound leaves room for that, and `zsize` comes back as the length
  // really used.
  std::string z(compressBound(static_cast<uLong>(raw.size())), '\0');
  uLongf zsize = static_cast<uLongf>(z.size());
  compress2(reinterpret_cast<Bytef*>(z.data()), &zsize, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 0);
  z.resize(zsize);
  raw = std::string();
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put32(&ihdr, w);
  put32(&ihdr, h);
  // The two zeros are the compression and filter methods, the only values PNG defines for them;
  // the last byte is 1 for Adam7 interlacing and 0 for none.
  ihdr += {static_cast<char>(depth), static_cast<char>(color), 0, 0, static_cast<char>(interlaced)};
  chunk(&out, "IHDR", ihdr);
  if (color == 3) {
    std::string plte;
    // Sixteen entries of three bytes, rising in steps of 5 up to 47 * 5 = 235, so that each entry
    // is a different colour.
    for (int i = 0; i < 16 * 3; ++i) plte.push_back(static_cast<char>(i * 5));
    chunk(&out, "PLTE", plte);
  }
  if (text > 0) {
    // Compressed text that inflates to `text` bytes: what a reader may hold of metadata.
    const std::string words(text, 'x');
    std::string packed(compressBound(static_cast<uLong>(text)), '\0');
    uLongf n = static_cast<uLongf>(packed.size());
    compress2(reinterpret_cast<Bytef*>(packed.data()), &n,
              reinterpret_cast<const Bytef*>(words.data()), static_cast<uLong>(text), 9);
    packed.resize(n);
    // The explicit length of 9 keeps both zero bytes: the first ends the keyword "Comment", the
    // second names the compression method, zlib's deflate. Without the length the string would
    // stop at the first zero.
    chunk(&out, "zTXt", std::string("Comment\0\0", 9) + packed);
  }
  for (size_t at = 0; at < z.size(); at += piece) chunk(&out, "IDAT", z.substr(at, piece));
  chunk(&out, "IEND", "");
  return out;
}

// Our own encoder's file (one IDAT chunk), rechunked into pieces of `piece` bytes, as most
// other writers cut their stream.
std::string rechunked(const std::string& png, size_t piece) {
  // The first 33 bytes are the 8-byte signature and the IHDR chunk, which takes 4 + 4 + 13 + 4 =
  // 25. They are copied as they stand, so the picture's size and format stay the same.
  std::string stream, out = png.substr(0, 33);
  size_t at = 33;
  // Each chunk has 12 bytes around its data (length, type, CRC), so a chunk of 100 data bytes is
  // stepped over by 112. Only IDAT data is gathered and other chunks are dropped, so this suits
  // files whose pixels need no palette or transparency chunk.
  while (at + 12 <= png.size()) {
    const uint32_t len = (uint32_t(uint8_t(png[at])) << 24) |
                         (uint32_t(uint8_t(png[at + 1])) << 16) |
                         (uint32_t(uint8_t(png[at + 2])) << 8) | uint8_t(png[at + 3]);
    if (png.compare(at + 4, 4, "IDAT") == 0) stream += png.substr(at + 8, len);
    at += 12 + len;
  }
  // The pieces cut the zlib stream at arbitrary bytes, which PNG allows: a reader must treat the
  // IDAT chunks as one continuous stream. The last piece may be shorter, and `chunk` gives each
  // one a CRC of its own.
  for (size_t p = 0; p < stream.size(); p += piece) chunk(&out, "IDAT", stream.substr(p, piece));
  chunk(&out, "IEND", "");
  return out;
}

std::string encoded_png(const QImage& image) {
  // The converted copy holds the pixels handed to the bitmap below. It is declared first and lives
  // until after GdipDisposeImage, so its memory stays valid for as long as the bitmap exists.
  QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  GpBitmap* b = nullptr;
  EXPECT_EQ(
      GdipCreateBitmapFromScan0(argb.width(), argb.height(), static_cast<INT>(argb.bytesPerLine()),
                                PixelFormat32bppARGB, argb.bits(), &b),
      Gdiplus::Ok);
  UINT count = 0, size = 0;
  GdipGetImageEncodersSize(&count, &size);
  // The size is in bytes for the whole encoder list, not a number of entries, so the buffer is
  // made of bytes and then viewed as ImageCodecInfo. The first entry is used as the PNG encoder;
  // callers such as `rechunked` read the result as a PNG file.
  std::vector<unsigned char> codecs(size);
  GdipGetImageEncoders(count, size, reinterpret_cast<Gdiplus::ImageCodecInfo*>(codecs.data()));
  std::string bytes;
  EXPECT_EQ(
      plx::SaveImageToBytes(b, &reinterpret_cast<Gdiplus::ImageCodecInfo*>(codecs.data())->Clsid,
                            nullptr, &bytes),
      Gdiplus::Ok);
  GdipDisposeImage(b);
  return bytes;
}

// Raw Netpbm of noise: "P4" (maxval 1: bits), "P5", "P6", or "P7" (PAM, `channels` deep).
std::string netpbm(const char* magic, int w, int h, int maxval, int channels) {
  const std::string kind = magic;
  std::string out = kind + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n" +
                    (kind == "P4" ? "" : std::to_string(maxval) + "\n");
  if (kind == "P7") {
    out = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) + "\nDEPTH " +
          std::to_string(channels) + "\nMAXVAL " + std::to_string(maxval) + "\nENDHDR\n";
  }
  std::mt19937 gen(3);
  // P4 packs eight pixels to a byte and pads each row to a whole byte; the other kinds take one
  // byte a sample, or two once maxval exceeds 255. For P5 at 8192 x 8192 and maxval 65535 that is
  // 8192 * 8192 * 2 = 134,217,728 bytes.
  const size_t samples = kind == "P4"
                             ? static_cast<size_t>((w + 7) / 8) * h
                             : static_cast<size_t>(w) * h * channels * (maxval > 255 ? 2 : 1);
  out.reserve(out.size() + samples);
  // The noise is not held to maxval: with a maxval of 1000, the two random bytes of a sample can
  // give any value up to 65535.
  for (size_t i = 0; i < samples; ++i) out.push_back(static_cast<char>(gen()));
  return out;
}

// A run-length BMP (8 bits a pixel): rows of runs of 255 pixels each.
std::string bmp_rle8(int w, int h) {
  std::string data;
  for (int y = 0; y < h; ++y) {
    // Each run is a count byte and a colour index, and a count cannot exceed 255. A row 300 wide
    // becomes runs of 255 and 45 pixels.
    for (int x = 0; x < w; x += 255) {
      data.push_back(static_cast<char>(std::min(255, w - x)));
      data.push_back(static_cast<char>(y & 0xFF));
    }
    // A zero count introduces an escape: 0 0 ends the row, and the 0 1 after the last row ends the
    // bitmap. The explicit lengths are needed since the strings begin with a zero byte.
    data += std::string("\0\0", 2);
  }
  data += std::string("\0\1", 2);
  // Appends the low `n` bytes of `v`, lowest first, as BMP stores its numbers: 1078 in four bytes
  // is 0x36, 0x04, 0, 0.
  auto le = [](std::string* o, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) o->push_back(static_cast<char>(v >> (8 * i)));
  };
  std::string out = "BM";
  // The pixel data starts after the 14-byte file header, the 40-byte info header and 256 palette
  // entries of 4 bytes: 1078. The file size, this offset and the data size must agree with what is
  // really written.
  const uint32_t offset = 14 + 40 + 256 * 4;
  le(&out, offset + static_cast<uint32_t>(data.size()), 4);
  le(&out, 0, 4);
  le(&out, offset, 4);
  le(&out, 40, 4);
  le(&out, static_cast<uint32_t>(w), 4);
  le(&out, static_cast<uint32_t>(h), 4);
  le(&out, 1, 2);
  le(&out, 8, 2);
  le(&out, 1, 4);  // RLE8
  le(&out, static_cast<uint32_t>(data.size()), 4);
  le(&out, 2835, 4);
  le(&out, 2835, 4);
  le(&out, 256, 4);
  le(&out, 0, 4);
  for (uint32_t i = 0; i < 256; ++i) le(&out, i * 0x010101u, 4);
  return out + data;
}

std::string gif_noise(uint16_t w, uint16_t h) {
  GifFrame f;
  f.width = w;
  f.height = h;
  f.indices.resize(static_cast<size_t>(w) * h);
  std::mt19937 gen(5);
  // Three bits give the indexes 0 to 7, which matches the eight colours of the palette passed
  // below.
  for (auto& i : f.indices) i = static_cast<uint8_t>(gen() & 7);
  return gif_bytes(w, h, {0, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0xFFFFFF},
                   {f});
}

// The first frame restores what was under it when it goes: the reader keeps a copy.
std::string gif_restoring(uint16_t w, uint16_t h) {
  std::string b = gif_noise(w, h);
  // Finds the graphic control extension by its introducer, label and block size of 4. The byte
  // after these holds the disposal method in bits 2 to 4, so 3 << 2 sets method 3, restore to
  // previous, and clears the byte's other flags, transparency among them.
  const size_t control = b.find("\x21\xF9\x04");
  b[control + 3] = static_cast<char>(3 << 2);
  return b;
}

// A screen declared empty: the reader's canvas is what the first frame reaches.
std::string gif_empty_screen(uint16_t w, uint16_t h) {
  // The frame covers the lower right quarter of the sides asked for. With 4096 x 4096 it is 2048 x
  // 2048 at (2048, 2048), so the canvas must reach 4096 both ways although the screen is declared
  // 0 x 0.
  GifFrame f;
  f.left = w / 2;
  f.top = h / 2;
  f.width = w / 2;
  f.height = h / 2;
  f.indices.assign(static_cast<size_t>(f.width) * f.height, 3);
  return gif_bytes(0, 0, {0, 0xFF0000, 0x00FF00, 0x0000FF}, {f});
}

std::string black_and_white_png(int side) {
  QImage image(side, side, QImage::Format_RGB32);
  std::mt19937 gen(2);
  for (int y = 0; y < side; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int x = 0; x < side; ++x) row[x] = gen() & 1 ? 0xFFFFFFFFu : 0xFF000000u;
  }
  const std::string png = encoded_png(image);
  // Byte 24 is the bit depth in IHDR: 8 of signature, 8 of chunk length and type, then 8 of width
  // and height come before it. The check makes sure that the encoder chose one bit, without which
  // the case would measure another kind of file.
  if (png[24] != 1) ADD_FAILURE() << "not written at one bit";
  return png;
}

struct Kind {
  // It becomes part of the gtest name, so it must be unique within its table and made of letters,
  // digits and underscores.
  const char* name;
  // A function rather than the bytes themselves, so that a table costs little until a case runs
  // and the largest files are not all held at once.
  std::function<std::string()> make;
  int threads = 1;  // that the decode may use
};

const Kind kKinds[] = {
    {"png_rgba8_8192", [] { return encoded_png(noise(8192, 8192, QImage::Format_ARGB32)); }},
    {"png_rgba8_8192_chunked",
     [] { return rechunked(encoded_png(noise(8192, 8192, QImage::Format_ARGB32)), 8192); }},
    {"png_rgba8_64",
     [] { return rechunked(encoded_png(noise(64, 48, QImage::Format_ARGB32)), 100); }},
    {"png_grey16_8192", [] { return png_noise(8192, 8192, 16, 0, false); }},
    {"png_grey8_8192_threaded", [] { return png_noise(8192, 8192, 8, 0, false); }, 8},
    {"png_rgb8_4096_threaded", [] { return png_noise(4096, 4096, 8, 2, false); }, 8},
    {"png_rgba16_4096", [] { return png_noise(4096, 4096, 16, 6, false); }},
    {"png_rgba16_64", [] { return png_noise(64, 48, 16, 6, false, 100); }},
    {"png_interlaced_rgba8_4096", [] { return png_noise(4096, 4096, 8, 6, true); }},
    {"png_interlaced_rgba16_4096x2048", [] { return png_noise(4096, 2048, 16, 6, true); }},
    {"png_interlaced_rgb8_64", [] { return png_noise(64, 48, 8, 2, true, 100); }},
    {"png_palette_8192", [] { return png_noise(8192, 8192, 8, 3, false); }},
    {"png_grey_alpha_4096x8192", [] { return png_noise(4096, 8192, 8, 4, false); }},
    {"png_palette_64_text_32m", [] { return png_noise(64, 48, 8, 3, false, 100, 32 << 20); }},
    {"jpeg_rgb_8192", [] { return qt_file(noise(8192, 8192, QImage::Format_RGB32), "jpeg", 50); }},
    {"jpeg_rgb444_8192",
     [] { return qt_file(noise(8192, 8192, QImage::Format_RGB32), "jpeg", 95); }},
    {"jpeg_progressive_8192",
     [] { return qt_file(noise(8192, 8192, QImage::Format_RGB32), "jpeg", 95, true); }},
    {"jpeg_grey_8192",
     [] { return qt_file(noise(8192, 8192, QImage::Format_Grayscale8), "jpeg", 90); }},
    {"jpeg_progressive_64",
     [] { return qt_file(noise(64, 48, QImage::Format_RGB32), "jpeg", 95, true); }},
    {"gif_8192x4096", [] { return gif_noise(8192, 4096); }},
    {"gif_64", [] { return gif_noise(64, 48); }},
    {"gif_restoring_4096", [] { return gif_restoring(4096, 4096); }},
    {"gif_empty_screen_4096", [] { return gif_empty_screen(4096, 4096); }},
    {"bmp24_8192", [] { return qt_file(noise(8192, 8192, QImage::Format_RGB32), "bmp"); }},
    {"bmp8_8192",
     [] {
       // In an indexed image the noise bytes are the palette indexes themselves, so every value
       // from 0 to 255 needs an entry in the table.
       QImage i = noise(8192, 8192, QImage::Format_Indexed8);
       QVector<QRgb> table;
       for (int k = 0; k < 256; ++k) table.push_back(qRgb(k, k, 255 - k));
       i.setColorTable(table);
       return qt_file(i, "bmp");
     }},
    {"bmp1_8192",
     [] {
       QImage i = noise(8192, 8192, QImage::Format_Mono);
       i.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
       return qt_file(i, "bmp");
     }},
    {"bmp_rle8_8192", [] { return bmp_rle8(8192, 8192); }},
    {"bmp24_64", [] { return qt_file(noise(64, 48, QImage::Format_RGB32), "bmp"); }},
    {"pgm16_8192", [] { return netpbm("P5", 8192, 8192, 65535, 1); }},
    {"ppm_8192", [] { return netpbm("P6", 8192, 8192, 255, 3); }},
    {"ppm_64", [] { return netpbm("P6", 64, 48, 1000, 3); }},
    {"pbm_8192", [] { return netpbm("P4", 8192, 8192, 1, 1); }},
    {"pam_rgba16_4096", [] { return netpbm("P7", 4096, 4096, 65535, 4); }},
    {"png_1bit_8192", [] { return black_and_white_png(8192); }},
};

// ---- Children ----------------------------------------------------------------------------

// Runs `work` in a child process and returns what it wrote into *result; false if the
// child died (its wait status in *died).
template <typename T, typename Work>
bool in_child(Work work, T* result, int* died) {
  // The result crosses the pipe as raw bytes, so T must be trivially copyable: numbers and flags,
  // no strings, vectors or pointers. Failures that gtest records in the child stay in the child's
  // copy of its state, so the work has to return its verdict as values.
  int fds[2];
  if (pipe(fds) != 0) return false;
  // Empties the stdio buffers before the fork; otherwise the child would inherit pending output
  // and could write it a second time.
  fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(fds[0]);
    const T r = work();
    // _exit ends the child without running the parent's exit handlers or static destructors in it.
    // Code 3 marks a result that could not be written whole.
    _exit(write(fds[1], &r, sizeof r) == sizeof r ? 0 : 3);
  }
  // The parent must drop its own writing end: while that stays open, the read below would never
  // see the end of the pipe if the child died without writing, and the test would hang.
  close(fds[1]);
  const ssize_t n = read(fds[0], result, sizeof *result);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  *died = status;
  // All three must hold: a whole result, a normal exit and code 0. A child that a signal killed,
  // by an abort for example, fails here even if it had already written its result.
  return n == static_cast<ssize_t>(sizeof *result) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ImageMemory : public ImageTest {
 protected:
  void SetUp() override {
    if (!test_alloc::counting()) GTEST_SKIP() << "the sanitizers own the allocator here";
    ImageTest::SetUp();
    // Qt's readers and their plug-ins are loaded once, here, not in the measured decodes.
    for (const char* format : {"jpeg", "bmp"}) {
      GpBitmap* b = nullptr;
      plx::CreateBitmapFromBytes(qt_file(noise(8, 8, QImage::Format_RGB32), format), &b);
      if (b != nullptr) GdipDisposeImage(b);
    }
    GpBitmap* b = nullptr;
    plx::CreateBitmapFromBytes(gif_noise(8, 8), &b);
    if (b != nullptr) GdipDisposeImage(b);
  }
};

// Crosses the pipe of `in_child` as bytes, so it must stay trivially copyable. The statuses start
// at -1, which is no GDI+ status, so a value never filled in cannot pass for Ok.
struct Measured {
  int status = -1;
  int need_status = -1;
  int width = 0, height = 0;
  uint64_t file = 0;
  uint64_t bound_head = 0;   // from the first 64 KiB
  uint64_t bound_whole = 0;  // from the whole file
  int64_t peak = 0;          // beyond the file's bytes
  bool same_size = false;    // the size said is the size decoded
};

class ImageMemoryKinds : public ImageMemory, public ::testing::WithParamInterface<Kind> {};

TEST_P(ImageMemoryKinds, BoundHoldsThePeak) {
  Measured m;
  int died = 0;
  ASSERT_TRUE(in_child(
      [&] {
        Measured r;
        // The file is made in the child too, so the parent never holds it.
        std::string bytes = GetParam().make();
        r.file = bytes.size();
        plx::ImageNeed need;
        // The first bound comes from the first 64 KiB and the full length, as when a caller has
        // read only the head of a file; the second sees every byte. Both must cover the same
        // decode.
        r.need_status = plx::ImageNeeds(bytes.substr(0, 65536), bytes.size(), &need);
        r.bound_head = need.decodeBytes;
        r.width = need.width;
        r.height = need.height;
        plx::ImageNeeds(bytes, bytes.size(), &need);
        r.bound_whole = need.decodeBytes;
        // Making the file may have taken far more memory than decoding it, so the peak is reset
        // first. The file's own bytes are already live in `before` and are moved into the call, so
        // the difference counts only what the decode adds.
        test_alloc::reset_peak();
        const int64_t before = test_alloc::live();
        GpBitmap* b = nullptr;
        r.status = plx::CreateBitmapFromBytes(std::move(bytes), &b, GetParam().threads);
        r.peak = test_alloc::peak() - before;
        UINT w = 0, h = 0;
        GdipGetImageWidth(b, &w);
        GdipGetImageHeight(b, &h);
        r.same_size = static_cast<int>(w) == r.width && static_cast<int>(h) == r.height;
        if (b != nullptr) GdipDisposeImage(b);
        return r;
      },
      &m, &died))
      << "child status " << died;
  // The last figure is the head's bound divided by the peak: 1.000 would be an exact bound, 2.000
  // one twice as large as needed, and below 1 the test fails. It reads 0.000 when no peak was
  // measured.
  std::printf("%-34s file %10llu  peak %11lld  bound %11llu / %11llu  (%.3f)\n", GetParam().name,
              (unsigned long long)m.file, (long long)m.peak, (unsigned long long)m.bound_head,
              (unsigned long long)m.bound_whole,
              m.peak > 0 ? double(m.bound_head) / double(m.peak) : 0.0);
  EXPECT_EQ(m.status, Gdiplus::Ok);
  EXPECT_EQ(m.need_status, Gdiplus::Ok);
  EXPECT_TRUE(m.same_size) << m.width << " x " << m.height;
  // The bounds may be too large but never too small.
  EXPECT_GE(static_cast<int64_t>(m.bound_head), m.peak);
  EXPECT_GE(static_cast<int64_t>(m.bound_whole), m.peak);
}

INSTANTIATE_TEST_SUITE_P(Image, ImageMemoryKinds, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Memory running out ------------------------------------------------------------------

std::vector<uint32_t> pixels_of(GpBitmap* b) {
  UINT w = 0, h = 0;
  GdipGetImageWidth(b, &w);
  GdipGetImageHeight(b, &h);
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  for (UINT y = 0; y < h; ++y) {
    for (UINT x = 0; x < w; ++x) GdipBitmapGetPixel(b, INT(x), INT(y), &px[size_t(y) * w + x]);
  }
  return px;
}

// Crosses the pipe of `in_child` as bytes, so it must stay trivially copyable. Only the first
// wrong result is kept. Besides GDI+ statuses, the tests use `bad_status` for two marks of their
// own: -1 for a file that does not load at all, and -2 for a bound that is not enough.
struct Sweep {
  int64_t calls = 0;     // allocations of a decode that fails none
  int64_t bad_call = 0;  // the first failure that gave a wrong result, 0 for none
  int bad_status = 0;
  int64_t bad_error = 0;
  bool wrong_pixels = false;
};

// Decodes `bytes` while `starve` makes allocations fail, and judges the result against the
// pixels `want` of a decode that lacked nothing: the same pixels, or OutOfMemory with
// ERROR_NOT_ENOUGH_MEMORY. Returns false when nothing failed.
template <typename Starve>
bool starved_decode(const std::string& bytes, const std::vector<uint32_t>& want, int64_t step,
                    Starve starve, Sweep* r, int threads = 1) {
  // The copy is made before `starve` takes effect, so that only the decode runs short and not the
  // test's own preparation. Clearing the last error keeps an old value from being taken for this
  // decode's.
  std::string copy = bytes;
  SetLastError(0);
  starve();
  GpBitmap* b = nullptr;
  const GpStatus s = plx::CreateBitmapFromBytes(std::move(copy), &b, threads);
  // The error is read straight after the call, before anything else can change it. Allocations
  // must work again before the judging, since `pixels_of` allocates too.
  const DWORD error = GetLastError();
  const int64_t failed = test_alloc::stop_failing();
  if (s == Gdiplus::Ok) {
    // A decode may succeed although an allocation failed, for instance by taking another way, but
    // then its pixels must be exactly those of the undisturbed decode.
    if (pixels_of(b) != want && r->bad_call == 0) {
      r->bad_call = step;
      r->wrong_pixels = true;
    }
    GdipDisposeImage(b);
  } else if ((s != Gdiplus::OutOfMemory || error != ERROR_NOT_ENOUGH_MEMORY) && r->bad_call == 0) {
    r->bad_call = step;
    r->bad_status = s;
    r->bad_error = error;
  }
  return failed > 0;
}

std::string describe(const Sweep& got) {
  return "failure " + std::to_string(got.bad_call) + " (of " + std::to_string(got.calls) +
         " allocations) gave status " + std::to_string(got.bad_status) + ", error " +
         std::to_string(got.bad_error) + (got.wrong_pixels ? ", other pixels" : "");
}

// Files that this library decodes itself.
const Kind kOwnRoads[] = {
    {"png_rgb8_chunked",
     [] { return rechunked(encoded_png(noise(33, 17, QImage::Format_RGB32)), 50); }},
    {"png_rgba16", [] { return png_noise(21, 9, 16, 6, false, 100); }},
    {"png_grey8_threaded", [] { return png_noise(1500, 1500, 8, 0, false); }, 4},
    {"png_palette_text", [] { return png_noise(21, 9, 8, 3, false, 100, 5000); }},
    {"png_interlaced_grey_alpha16", [] { return png_noise(21, 9, 16, 4, true, 100); }},
    {"pgm_plain", [] { return std::string("P2\n3 2\n1000\n0 1 2\n999 1000 500\n"); }},
    {"ppm_maxval_1000", [] { return netpbm("P6", 7, 5, 1000, 3); }},
    {"pam_rgba",
     [] { return std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nENDHDR\n12345678"); }},
};

// Files that Qt's readers decode.
const Kind kQtRoads[] = {
    {"jpeg_baseline", [] { return qt_file(noise(40, 24, QImage::Format_RGB32), "jpeg", 80); }},
    {"jpeg_progressive",
     [] { return qt_file(noise(40, 24, QImage::Format_RGB32), "jpeg", 80, true); }},
    {"jpeg_grey", [] { return qt_file(noise(40, 24, QImage::Format_Grayscale8), "jpeg", 80); }},
    {"gif", [] { return gif_noise(19, 7); }},
    {"bmp24", [] { return qt_file(noise(13, 7, QImage::Format_RGB32), "bmp"); }},
    {"bmp_rle8", [] { return bmp_rle8(300, 4); }},
};

class ImageMemoryOwnRoads : public ImageMemory, public ::testing::WithParamInterface<Kind> {};
class ImageMemoryQtRoads : public ImageMemory, public ::testing::WithParamInterface<Kind> {};

// Every allocation of a decode fails in turn.
TEST_P(ImageMemoryOwnRoads, EveryAllocationMayFail) {
  // Made before the fork, so that a failure while making the file is recorded in the test's own
  // process.
  const std::string bytes = GetParam().make();
  Sweep got;
  int died = 0;
  ASSERT_TRUE(in_child(
      [&] {
        Sweep r;
        GpBitmap* b = nullptr;
        const int64_t before = test_alloc::calls();
        // An undisturbed decode comes first: it proves that the file loads, counts the allocations
        // for the message and gives the pixels that the starved decodes are compared with.
        if (plx::CreateBitmapFromBytes(bytes, &b, GetParam().threads) != Gdiplus::Ok) {
          r.bad_status = -1;
          return r;
        }
        r.calls = test_alloc::calls() - before;
        const std::vector<uint32_t> want = pixels_of(b);
        GdipDisposeImage(b);
        // The loop ends at the first decode in which nothing failed, not at `r.calls`, so it
        // follows the count if later decodes allocate more or less than the first. A decode of 12
        // allocations is starved for k = 1 to 12 and passes untouched at 13.
        for (int64_t k = 1;; ++k) {
          if (!starved_decode(
                  bytes, want, k, [k] { test_alloc::fail_call(k); }, &r, GetParam().threads))
            break;
        }
        return r;
      },
      &got, &died))
      << "child status " << died;
  // Checked first, because a file that does not load leaves `bad_call` at 0 and would otherwise
  // pass the next check.
  ASSERT_NE(got.bad_status, -1) << "the file does not load";
  EXPECT_EQ(got.bad_call, 0) << describe(got);
}

// Qt's readers are not safe against an allocation failing inside them, and are entered only
// with their bound's worth of memory to spare: any budget below it is OutOfMemory at once,
// and the bound is enough.
TEST_P(ImageMemoryQtRoads, TooLittleMemoryIsOutOfMemory) {
  const std::string bytes = GetParam().make();
  Sweep got;
  int died = 0;
  bool enough = false;
  ASSERT_TRUE(in_child(
      [&] {
        Sweep r;
        GpBitmap* b = nullptr;
        plx::ImageNeed need;
        if (plx::ImageNeeds(bytes, bytes.size(), &need) != Gdiplus::Ok ||
            plx::CreateBitmapFromBytes(bytes, &b) != Gdiplus::Ok) {
          r.bad_status = -1;
          return r;
        }
        const std::vector<uint32_t> want = pixels_of(b);
        GdipDisposeImage(b);
        const int64_t bound = static_cast<int64_t>(need.decodeBytes);
        // The budgets run from nothing up to the whole bound. For a small file some of the fixed
        // ones may exceed the bound; that does no harm, as `starved_decode` accepts the right
        // pixels as well as OutOfMemory.
        for (int64_t budget : {int64_t{0}, int64_t{100}, int64_t{4096}, int64_t{65536}, bound / 4,
                               bound / 2, bound - 4096, bound}) {
          // The step is the budget plus one, because a `bad_call` of 0 means that nothing went
          // wrong and the budget 0 must still be reportable. The message at the end takes the one
          // off again.
          const bool starved = starved_decode(
              bytes, want, budget + 1, [budget] { test_alloc::fail_beyond(budget); }, &r);
          // With the whole bound to spend, no allocation may fail, even if the decode then ended
          // in a proper OutOfMemory, which `starved_decode` alone would accept.
          if (budget == bound && starved) r.bad_status = -2;
        }
        return r;
      },
      &got, &died))
      << "child status " << died;
  ASSERT_NE(got.bad_status, -1) << "the file does not load";
  EXPECT_NE(got.bad_status, -2) << "its bound is not enough";
  EXPECT_EQ(got.bad_call, 0) << "budget " << got.bad_call - 1 << ": " << describe(got);
  (void)enough;
}

// Every allocation of an encode fails in turn, each time on a fresh thread (whose buffers
// and compressors, kept per thread, are made anew): a file of the same picture (a
// compressor that cannot be had may leave another level's file), or OutOfMemory. A large
// picture on several threads too, where a band that fails leaves the picture to one thread.
TEST_F(ImageMemory, EveryAllocationOfAnEncodeMayFail) {
  struct Encode {
    int width, height, threads;
  };
  // The small picture has 37 x 11 = 407 pixels and one thread; the large one has 1,048,576 pixels
  // and may use four.
  for (const Encode e : {Encode{37, 11, 1}, Encode{1024, 1024, 4}}) {
    Sweep got;
    int died = 0;
    ASSERT_TRUE(in_child(
        [&] {
          Sweep r;
          std::mt19937 gen(9);
          // Four pictures, each of which an encoder may store differently: opaque greys, opaque
          // colours, colours with random alpha, and pure black and white.
          for (int kind = 0; kind < 4; ++kind) {
            std::vector<uint32_t> px(static_cast<size_t>(e.width) * e.height);
            for (auto& p : px) {
              const uint32_t v = gen();
              // For greys, one random byte is copied into all three channels: 0x2A * 0x010101 is
              // 0x2A2A2A, and the alpha above it is 0xFF.
              p = kind == 0   ? 0xFF000000u | (v & 0xFF) * 0x010101u
                  : kind == 1 ? 0xFF000000u | v
                  : kind == 2 ? v
                              : (v & 1 ? 0xFFFFFFFFu : 0xFF000000u);
            }
            GpBitmap* b = nullptr;
            // The rows lie in `px` without gaps, hence a stride of four bytes a pixel. `px` must
            // stay alive and unchanged until the bitmap is disposed of, as it is also what the
            // decoded files are compared with.
            GdipCreateBitmapFromScan0(e.width, e.height, e.width * 4, PixelFormat32bppARGB,
                                      reinterpret_cast<BYTE*>(px.data()), &b);
            UINT count = 0, size = 0;
            GdipGetImageEncodersSize(&count, &size);
            std::vector<unsigned char> codecs(size);
            GdipGetImageEncoders(count, size,
                                 reinterpret_cast<Gdiplus::ImageCodecInfo*>(codecs.data()));
            const CLSID png = reinterpret_cast<Gdiplus::ImageCodecInfo*>(codecs.data())->Clsid;
            for (int64_t k = 1;; ++k) {
              int64_t failed = 0;
              // The failure is armed inside the thread, after its start, so creating the thread
              // does not use up a failure. Joining at once means that `r` and `failed` are never
              // touched by two threads at a time.
              std::thread([&] {
                std::string bytes;
                SetLastError(0);
                test_alloc::fail_call(k);
                const GpStatus s = plx::SaveImageToBytes(b, &png, nullptr, &bytes, e.threads);
                // Read on the thread that made the call, since the last error is kept per thread.
                const DWORD error = GetLastError();
                // Ends the failing before the check, because decoding the file again needs memory
                // of its own.
                failed = test_alloc::stop_failing();
                bool right = s == Gdiplus::OutOfMemory && error == ERROR_NOT_ENOUGH_MEMORY;
                if (s == Gdiplus::Ok) {
                  GpBitmap* back = nullptr;
                  // The file is judged by its pixels, not its bytes, since a file packed
                  // differently is still right. For the picture with random alpha this means that
                  // even fully transparent pixels must keep their colour.
                  right = plx::CreateBitmapFromBytes(bytes, &back) == Gdiplus::Ok &&
                          pixels_of(back) == px;
                  if (back != nullptr) GdipDisposeImage(back);
                }
                if (!right && r.bad_call == 0) {
                  r.bad_call = k;
                  r.bad_status = s;
                  r.bad_error = error;
                  // In this test the field carries the number of the picture, 0 to 3, which the
                  // message below prints.
                  r.calls = kind;
                }
              }).join();
              // Nothing failed, so `k` has passed the last allocation of the encode and the next
              // picture can begin.
              if (failed == 0) break;
            }
            GdipDisposeImage(b);
          }
          return r;
        },
        &got, &died))
        << "child status " << died;
    EXPECT_EQ(got.bad_call, 0) << e.width << " x " << e.height << " on " << e.threads
                               << " threads, picture " << got.calls << ": " << describe(got);
  }
}

INSTANTIATE_TEST_SUITE_P(Image, ImageMemoryOwnRoads, ::testing::ValuesIn(kOwnRoads),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Image, ImageMemoryQtRoads, ::testing::ValuesIn(kQtRoads),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace image_test
