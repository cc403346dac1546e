// Damaged, hostile and non-image files: each fails with its status (or, where a format
// allows a partial picture, gives defined pixels), never crashes, never allocates the
// picture a header merely declares.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QtGlobal>
#include <cstdio>
#include <random>

#include "fixture.h"

namespace image_test {
namespace {

constexpr int kAnyFailure = -1;

struct BadCase {
  const char* name;
  std::function<std::string()> make;
  int expected;  // a Gdiplus::Status, or kAnyFailure
};

std::string cut(std::string s, size_t n) {
  return s.substr(0, std::min(n, s.size()));
}

PngLayout small_png() {
  PngLayout s;
  s.width = 10;
  s.height = 10;
  s.color = kRgb;
  s.samples.assign(300, 77);
  return s;
}

std::string png_bad_crc() {
  std::string b = png_bytes(small_png());
  b[b.size() - 12 - 1] ^= 0x55;  // last byte of the IDAT CRC
  return b;
}

// The end chunk is critical too: a damaged one is refused on every road.
std::string iend_bad_crc(PngLayout layout) {
  std::string b = png_bytes(layout);
  b[b.size() - 1] ^= 0x01;
  return b;
}

PngLayout small_png_of(PngColor color, int depth, bool interlaced) {
  PngLayout s = small_png();
  s.color = color;
  s.bit_depth = depth;
  s.interlaced = interlaced;
  s.samples.assign(100 * png_channels(color), color == kPalette ? 1 : 77);
  if (color == kPalette) s.palette = {0xFF000000u, 0xFF808080u};
  return s;
}

std::string jpeg_of_size(uint16_t w, uint16_t h) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(qRgb(1, 2, 3));
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "jpeg");
  std::string b(data.constData(), static_cast<size_t>(data.size()));
  const size_t sof = b.find("\xFF\xC0");
  if (sof == std::string::npos) return b;
  b[sof + 5] = static_cast<char>(h >> 8);
  b[sof + 6] = static_cast<char>(h & 0xFF);
  b[sof + 7] = static_cast<char>(w >> 8);
  b[sof + 8] = static_cast<char>(w & 0xFF);
  return b;
}

// Metadata segments before the frame header push the declared size past the first 64 KiB.
std::string jpeg_with_late_size(uint16_t w, uint16_t h) {
  std::string b = jpeg_of_size(w, h);
  std::string app = "\xFF\xE1";
  app.push_back(static_cast<char>(40000 >> 8));
  app.push_back(static_cast<char>(40000 & 0xFF));
  app.append(40000 - 2, 'x');
  b.insert(2, app + app);
  return b;
}

std::string random_bytes(size_t n) {
  std::mt19937 gen(12345);
  std::string b;
  for (size_t i = 0; i < n; ++i) b.push_back(static_cast<char>(gen()));
  return b;
}

std::string gif_screen(uint16_t w, uint16_t h) {
  GifFrame f;
  f.indices = {1};
  return gif_bytes(w, h, {0, 0xFFFFFF}, {f});
}

const BadCase kBadCases[] = {
    {"empty", [] { return std::string(); }, Gdiplus::UnknownImageFormat},
    {"text", [] { return std::string("depth map, see attached\n"); }, Gdiplus::UnknownImageFormat},
    {"random", [] { return random_bytes(5000); }, Gdiplus::UnknownImageFormat},
    {"svg_not_offered",
     [] {
       return std::string(
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
           "<text x=\"0\" y=\"4\">x</text></svg>");
     },
     Gdiplus::UnknownImageFormat},
    {"xpm_not_offered",
     [] {
       return std::string("/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #ff0000\", \"a\"};\n");
     },
     Gdiplus::UnknownImageFormat},
    {"png_signature_only", [] { return std::string("\x89PNG\r\n\x1a\n", 8); },
     Gdiplus::InvalidParameter},
    {"png_no_image_data", [] { return png_header_only(10, 10); }, Gdiplus::InvalidParameter},
    {"png_cut_in_data", [] { return cut(png_bytes(small_png()), 100); }, Gdiplus::InvalidParameter},
    {"png_bad_crc", png_bad_crc, Gdiplus::InvalidParameter},
    {"png_iend_bad_crc", [] { return iend_bad_crc(small_png()); }, Gdiplus::InvalidParameter},
    {"png_16bit_iend_bad_crc", [] { return iend_bad_crc(small_png_of(kGrey, 16, false)); },
     Gdiplus::InvalidParameter},
    {"png_palette_iend_bad_crc", [] { return iend_bad_crc(small_png_of(kPalette, 8, false)); },
     Gdiplus::InvalidParameter},
    {"png_interlaced_iend_bad_crc", [] { return iend_bad_crc(small_png_of(kRgb, 8, true)); },
     Gdiplus::InvalidParameter},
    {"png_zero_size", [] { return png_header_only(0, 0); }, kAnyFailure},
    {"png_declares_100000_square", [] { return png_header_only(100000, 100000); },
     Gdiplus::ValueOverflow},
    {"png_just_over_area", [] { return png_header_only(8192, 8193); }, Gdiplus::ValueOverflow},
    {"png_just_over_area_other_shape", [] { return png_header_only(65536, 1025); },
     Gdiplus::ValueOverflow},
    {"png_side_too_long", [] { return png_header_only(65537, 1); }, Gdiplus::ValueOverflow},
    // Within the area, but more sample bytes than the road that would decode them takes.
    {"png_16bit_rgba_over_samples", [] { return png_header_of(4097, 4096, 16, kRgba, false); },
     Gdiplus::ValueOverflow},
    {"png_16bit_grey_at_area", [] { return png_header_of(8192, 8192, 16, kGrey, false); },
     Gdiplus::InvalidParameter},
    {"png_interlaced_rgba_over_samples", [] { return png_header_of(4097, 4096, 8, kRgba, true); },
     Gdiplus::ValueOverflow},
    {"png_grey_alpha_over_samples", [] { return png_header_of(4097, 8192, 8, kGreyAlpha, false); },
     Gdiplus::ValueOverflow},
    // At those bounds, but too short: judged, not refused for size.
    {"png_16bit_rgba_at_samples", [] { return png_header_of(4096, 4096, 16, kRgba, false); },
     Gdiplus::InvalidParameter},
    {"png_interlaced_rgba_at_samples", [] { return png_header_of(4096, 4096, 8, kRgba, true); },
     Gdiplus::InvalidParameter},
    {"png_palette_at_area", [] { return png_header_of(8192, 8192, 8, kPalette, false); },
     Gdiplus::InvalidParameter},
    {"png_width_overflows_int", [] { return png_header_only(0x80000001u, 1); }, kAnyFailure},
    {"bmp_declares_million_square", [] { return bmp_header_only(1000000, 1000000); },
     Gdiplus::ValueOverflow},
    {"bmp_declares_negative_huge", [] { return bmp_header_only(1000000, -1000000); },
     Gdiplus::ValueOverflow},
    {"bmp_height_int_min", [] { return bmp_header_only(4, INT32_MIN); }, kAnyFailure},
    // A header field that Qt reads as a negative height of which it allocates the magnitude.
    {"bmp_negative_size_from_reader",
     [] {
       const unsigned char b[] = {0x42, 0x4d, 0xa2, 0x00, 0x00, 0x00, 0xff, 0x00, 0x09, 0x00,
                                  0x28, 0x00, 0x00, 0x00, 0xff, 0xff, 0x5f, 0x40, 0x00, 0x30,
                                  0x87, 0xe4, 0x01, 0x00, 0x18, 0x00, 0x06, 0x00, 0x00, 0xff};
       return std::string(reinterpret_cast<const char*>(b), sizeof b);
     },
     Gdiplus::ValueOverflow},
    {"bmp_header_only", [] { return bmp_header_only(100, 100); }, Gdiplus::InvalidParameter},
    // Pixels said to start past the end of the file: there are none to show.
    {"bmp_offset_past_end",
     [] {
       std::string b = bmp24_bytes(4, 4, std::vector<uint32_t>(16, 0x00FF8040u));
       const uint32_t offset = static_cast<uint32_t>(b.size()) + 100;
       for (int i = 0; i < 4; ++i) b[10 + i] = static_cast<char>(offset >> (8 * i));
       return b;
     },
     Gdiplus::InvalidParameter},
    {"bmp_offset_at_end",
     [] {
       std::string b = bmp24_bytes(4, 4, std::vector<uint32_t>(16, 0x00FF8040u));
       const uint32_t offset = static_cast<uint32_t>(b.size());
       for (int i = 0; i < 4; ++i) b[10 + i] = static_cast<char>(offset >> (8 * i));
       return b;
     },
     Gdiplus::InvalidParameter},
    {"pam_cut_in_samples",
     [] {
       return std::string("P7\nWIDTH 4\nHEIGHT 4\nDEPTH 3\nMAXVAL 255\nENDHDR\n") +
              std::string(47, '\x10');
     },
     Gdiplus::InvalidParameter},
    {"pam_no_endhdr", [] { return std::string("P7\nWIDTH 4\nHEIGHT 4\nDEPTH 1\nMAXVAL 255\n"); },
     Gdiplus::InvalidParameter},
    {"pam_missing_width",
     [] { return std::string("P7\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n") + "x"; },
     Gdiplus::InvalidParameter},
    {"pam_depth_against_tupltype",
     [] {
       return std::string("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n") +
              "xyz";
     },
     Gdiplus::UnknownImageFormat},
    {"pam_maxval_zero",
     [] { return std::string("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 0\nENDHDR\n") + "x"; },
     Gdiplus::InvalidParameter},
    {"pam_declares_over_area",
     [] { return std::string("P7\nWIDTH 8192\nHEIGHT 8193\nDEPTH 1\nMAXVAL 255\nENDHDR\n"); },
     Gdiplus::ValueOverflow},
    {"pam_negative_width",
     [] { return std::string("P7\nWIDTH -4\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n") + "abcd"; },
     Gdiplus::InvalidParameter},
    {"bmp_short_for_8000_square",
     [] { return bmp_header_only(8000, 8000) + std::string(5000, '\x40'); },
     Gdiplus::InvalidParameter},
    {"bmp_cut_in_header", [] { return cut(bmp_header_only(4, 4), 30); }, kAnyFailure},
    {"gif_screen_65535_square", [] { return gif_screen(65535, 65535); }, Gdiplus::ValueOverflow},
    {"gif_over_half_area", [] { return gif_screen(8192, 4097); }, Gdiplus::ValueOverflow},
    {"gif_at_half_area_short", [] { return gif_screen(8192, 4096); }, Gdiplus::InvalidParameter},
    // Within the bound, but far too short for the picture declared: refused before the
    // picture is allocated.
    {"png_short_for_8000_square",
     [] { return png_header_only(8000, 8000) + std::string(64, '\0'); }, Gdiplus::InvalidParameter},
    {"gif_short_for_5000_square", [] { return gif_screen(5000, 5000); }, Gdiplus::InvalidParameter},
    {"jpeg_short_for_8000_square", [] { return jpeg_of_size(8000, 8000); },
     Gdiplus::InvalidParameter},
    {"jpeg_late_size_short_for_8000_square", [] { return jpeg_with_late_size(8000, 8000); },
     Gdiplus::InvalidParameter},
    {"jpeg_late_size_65500_square", [] { return jpeg_with_late_size(65500, 65500); },
     Gdiplus::ValueOverflow},
    {"gif_frame_far_outside_screen",
     [] {
       GifFrame f;
       f.left = 65000;
       f.width = 1000;
       f.indices.assign(1000, 1);
       return gif_bytes(4, 4, {0, 0xFFFFFF}, {f});
     },
     Gdiplus::ValueOverflow},
    // An empty screen and one frame's descriptor: the canvas would take the frame's extent.
    {"gif_empty_screen_wide_frame",
     [] {
       const unsigned char b[] = {'G',  'I',  'F',  '8',  '9',  'a',  0xf9, 0xff,
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x01, 0x00,
                                  0x00, 0x03, 0x00, 0x00, 0x00, 0x03, 0x3b};
       return std::string(reinterpret_cast<const char*>(b), sizeof b);
     },
     Gdiplus::ValueOverflow},
    {"ico_not_offered",
     [] {
       QImage image(16, 16, QImage::Format_ARGB32);
       image.fill(qRgba(1, 2, 3, 255));
       QByteArray data;
       QBuffer buffer(&data);
       buffer.open(QIODevice::WriteOnly);
       image.save(&buffer, "ico");
       return std::string(data.constData(), static_cast<size_t>(data.size()));
     },
     Gdiplus::UnknownImageFormat},
    {"gif_cut_in_header", [] { return cut(gif_screen(4, 4), 9); }, kAnyFailure},
    {"jpeg_declares_65500_square", [] { return jpeg_of_size(65500, 65500); },
     Gdiplus::ValueOverflow},
    {"jpeg_soi_only", [] { return std::string("\xFF\xD8\xFF", 3); }, kAnyFailure},
    {"jpeg_zero_width", [] { return jpeg_of_size(0, 8); }, kAnyFailure},
};

class ImageBadFiles : public ImageTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(ImageBadFiles, FailWithStatus) {
  const Loaded got = load_all(dir_.write(GetParam().name, GetParam().make()));
  if (GetParam().expected == kAnyFailure) {
    EXPECT_NE(got.status, Gdiplus::Ok);
  } else {
    EXPECT_EQ(got.status, GetParam().expected);
  }
  // The bound's refusal must not read as a failed allocation.
  if (got.status == Gdiplus::ValueOverflow) {
    EXPECT_EQ(got.error, DWORD{ERROR_NOT_SUPPORTED});
  }
  EXPECT_NE(got.status, Gdiplus::OutOfMemory);
}

INSTANTIATE_TEST_SUITE_P(Image, ImageBadFiles, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A picture within the bound whose memory cannot be had is OutOfMemory with
// ERROR_NOT_ENOUGH_MEMORY: the one status a caller reads as a failed allocation, apart from
// the bound's ValueOverflow. Run in a child whose address space is capped just above what it
// uses; the sanitizers' shadow memory does not fit under such a cap.
TEST_F(ImageTest, MemoryRunningOutIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address space caps do not work under AddressSanitizer";
#else
  std::vector<uint32_t> px(size_t{4096} * 4096, 0xFF808080u);
  GpBitmap* b = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(4096, 4096, 4096 * 4, PixelFormat32bppARGB,
                                      reinterpret_cast<BYTE*>(px.data()), &b),
            Gdiplus::Ok);
  UINT count = 0, size = 0;
  ASSERT_EQ(GdipGetImageEncodersSize(&count, &size), Gdiplus::Ok);
  std::vector<unsigned char> codecs(size);
  ASSERT_EQ(
      GdipGetImageEncoders(count, size, reinterpret_cast<Gdiplus::ImageCodecInfo*>(codecs.data())),
      Gdiplus::Ok);
  const std::filesystem::path file = dir_.path() / "grey-4096.png";
  ASSERT_EQ(GdipSaveImageToFile(b, wide(file).c_str(),
                                &reinterpret_cast<Gdiplus::ImageCodecInfo*>(codecs.data())->Clsid,
                                nullptr),
            Gdiplus::Ok);
  ASSERT_EQ(GdipDisposeImage(b), Gdiplus::Ok);
  px = std::vector<uint32_t>();

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) _exit(3);
    std::fclose(statm);
    // 32 MiB more than now: the file and the reader's rows fit, 64 MiB of pixels do not.
    const rlim_t cap = static_cast<rlim_t>(pages) * 4096 + (rlim_t{32} << 20);
    const rlimit limit{cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
    const Loaded got = load_all(file);
    const uint32_t result[2] = {static_cast<uint32_t>(got.status), got.error};
    _exit(write(fds[1], result, sizeof result) == sizeof result ? 0 : 5);
  }
  close(fds[1]);
  uint32_t result[2] = {99, 0};
  const ssize_t n = read(fds[0], result, sizeof result);
  close(fds[0]);
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  ASSERT_EQ(n, static_cast<ssize_t>(sizeof result)) << "child exit " << WEXITSTATUS(wstatus);
  EXPECT_EQ(result[0], static_cast<uint32_t>(Gdiplus::OutOfMemory));
  EXPECT_EQ(result[1], DWORD{ERROR_NOT_ENOUGH_MEMORY});
  // Without the cap the same file loads.
  EXPECT_EQ(load_all(file).status, Gdiplus::Ok);
#endif
}

// Run-length data may jump over pixels (a delta) and end the picture early: the pixels it
// never writes are the palette's first colour, never leftover memory.
TEST_F(ImageTest, RunLengthBmpSkippedPixelsAreColourZero) {
  std::string b = bmp24_bytes(1, 1, {0}).substr(0, 54);
  auto put = [&b](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  put(10, 54 + 8);
  put(18, 8);  // 8 x 4, bottom-up
  put(22, 4);
  b[28] = 8;
  b[29] = 0;
  put(30, 1);                                               // RLE8
  put(46, 2);                                               // two colours
  b += std::string("\x10\x20\x30\x00\x40\x50\x60\x00", 8);  // colour 0, colour 1 (BGR0)
  // Bottom row: 3 of colour 1, then jump 2 right and 1 up; 2 more there; end of bitmap.
  b += std::string("\x03\x01\x00\x02\x02\x01\x02\x01\x00\x01", 10);
  const Loaded got = load_all(dir_.write("skips.bmp", b));
  ASSERT_EQ(got.status, Gdiplus::Ok);
  ASSERT_EQ(got.width, 8u);
  ASSERT_EQ(got.height, 4u);
  const uint32_t zero = 0xFF302010u, one = 0xFF605040u;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool written = (y == 3 && x < 3) || (y == 2 && (x == 5 || x == 6));
      EXPECT_EQ(got.pixels[y * 8 + x], written ? one : zero) << x << "," << y;
    }
  }
}

std::string save_qimage(const QImage& image, const char* format, int quality = -1) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);  // for PNG, 0 is the strongest compression
  EXPECT_TRUE(writer.write(image));
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

// The shortness rule must never refuse a complete file: uniform pictures compressed as far
// as their format allows still load.
TEST_F(ImageTest, BestCompressedFilesAreNotTooShort) {
  struct Case {
    const char* name;
    QImage::Format format;
    int side;
    const char* type;
    int pixels_per_byte;  // at least, so the file really is compressed near the limit
  } cases[] = {
      {"mono.png", QImage::Format_Mono, 4096, "png", 900},
      {"grey.png", QImage::Format_Grayscale8, 4096, "png", 900},
      {"black.jpg", QImage::Format_RGB32, 2048, "jpeg", 40},
      {"grey.jpg", QImage::Format_Grayscale8, 2048, "jpeg", 40},
  };
  for (const Case& c : cases) {
    QImage image(c.side, c.side, c.format);
    image.fill(0);
    const int quality = std::string(c.type) == "png" ? 0 : 1;
    const std::string bytes = save_qimage(image, c.type, quality);
    ASSERT_LT(bytes.size(), static_cast<size_t>(c.side) * c.side / c.pixels_per_byte) << c.name;
    const std::wstring path = wide(dir_.write(c.name, bytes));
    GpBitmap* b = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromFile(path.c_str(), &b), Gdiplus::Ok) << c.name;
    Gdiplus::ARGB px = 0;
    EXPECT_EQ(GdipBitmapGetPixel(b, c.side - 1, c.side - 1, &px), Gdiplus::Ok);
    EXPECT_LT(px & 0xFFFFFF, 0x101010u) << c.name;
    EXPECT_EQ(GdipDisposeImage(b), Gdiplus::Ok);
  }
}

// A JPEG whose scan lost a stretch of its middle (its end marker still there) and one whose
// scan holds noise: libjpeg decodes both, filling in grey, and says so in a warning.
std::vector<std::pair<std::string, std::string>> corrupt_jpegs() {
  QImage image(64, 40, QImage::Format_RGB32);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 64; ++x) image.setPixel(x, y, qRgb(x * 4, y * 6, (x * y) & 255));
  }
  const std::string whole = save_qimage(image, "jpeg", 75);
  const size_t sos = whole.find("\xFF\xDA");
  const size_t scan = sos + 2 + ((size_t(uint8_t(whole[sos + 2])) << 8) | uint8_t(whole[sos + 3]));
  std::string gap = whole;
  gap.erase(scan + 100, 200);
  std::string noise = whole;
  std::mt19937 gen(1);
  for (size_t i = scan + 50; i < scan + 300; ++i) noise[i] = static_cast<char>(gen() % 255);
  return {{"gap", gap}, {"noise", noise}};
}

TEST_F(ImageTest, CorruptJpegDataIsDamage) {
  for (const auto& [name, bytes] : corrupt_jpegs()) {
    EXPECT_EQ(load_all(dir_.write(name + ".jpg", bytes)).status, Gdiplus::InvalidParameter) << name;
  }
}

// The readers' warnings are theirs: they never reach standard error, nor a handler the
// program installed, whose own messages still reach it.
std::vector<std::string> g_seen;
void remember(QtMsgType, const QMessageLogContext&, const QString& text) {
  g_seen.push_back(text.toStdString());
}

TEST_F(ImageTest, ReadersWarningsAreNotPrinted) {
  const std::vector<std::pair<std::string, std::string>> files = corrupt_jpegs();
  const std::filesystem::path gap = dir_.write("gap.jpg", files[0].second);
  const std::filesystem::path noise = dir_.write("noise.jpg", files[1].second);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fflush(stderr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(fds[1], 2);
    close(fds[0]);
    const bool refused = load_all(gap).status == Gdiplus::InvalidParameter &&
                         load_all(noise).status == Gdiplus::InvalidParameter;
    _exit(refused ? 0 : 1);
  }
  close(fds[1]);
  std::string printed;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(printed, "");

  g_seen.clear();
  const QtMessageHandler before = qInstallMessageHandler(remember);
  EXPECT_EQ(load_all(gap).status, Gdiplus::InvalidParameter);
  qWarning("the program's own");
  EXPECT_EQ(load_all(noise).status, Gdiplus::InvalidParameter);
  qInstallMessageHandler(before);
  EXPECT_EQ(g_seen, std::vector<std::string>{"the program's own"});
}

// The same metadata in front of an honest frame header loads.
TEST_F(ImageTest, JpegWithLargeMetadataLoads) {
  const Loaded got = load_all(dir_.write("meta.jpg", jpeg_with_late_size(8, 8)));
  ASSERT_EQ(got.status, Gdiplus::Ok);
  EXPECT_EQ(got.width, 8u);
  EXPECT_EQ(got.height, 8u);
}

class ImageFileSystem : public ImageTest {};

TEST_F(ImageFileSystem, MissingAndMisplacedPaths) {
  const std::filesystem::path file = dir_.write("real.png", png_bytes(small_png()));
  struct Case {
    std::filesystem::path path;
    GpStatus status;
    DWORD error;
  } cases[] = {
      {dir_.path() / "missing.png", Gdiplus::FileNotFound, ERROR_FILE_NOT_FOUND},
      {dir_.path() / "no-folder" / "x.png", Gdiplus::FileNotFound, ERROR_FILE_NOT_FOUND},
      {file / "x.png", Gdiplus::FileNotFound, ERROR_PATH_NOT_FOUND},
      {dir_.path(), Gdiplus::Win32Error, ERROR_ACCESS_DENIED},
      {"", Gdiplus::FileNotFound, ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    const Loaded got = load_all(c.path);
    EXPECT_EQ(got.status, c.status) << c.path;
    EXPECT_EQ(got.error, c.error) << c.path;
  }
}

// Opening a pipe for reading would wait for a writer that never comes.
TEST_F(ImageFileSystem, PipeIsRefusedWithoutWaiting) {
  const std::filesystem::path fifo = dir_.path() / "pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const Loaded got = load_all(fifo);
  EXPECT_EQ(got.status, Gdiplus::Win32Error);
  EXPECT_EQ(got.error, DWORD{ERROR_ACCESS_DENIED});
}

TEST_F(ImageFileSystem, UnreadableFile) {
  const std::filesystem::path file = dir_.write("locked.png", png_bytes(small_png()));
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  // Permissions do not bind the superuser: read as nobody for the length of the load.
  const bool root = geteuid() == 0;
  if (root && seteuid(65534) != 0) GTEST_SKIP() << "cannot drop privileges";
  const Loaded got = load_all(file);
  if (root) {
    ASSERT_EQ(seteuid(0), 0);
  }
  EXPECT_EQ(got.status, Gdiplus::Win32Error);
  EXPECT_EQ(got.error, DWORD{ERROR_ACCESS_DENIED});
}

// A file too large to be any picture within the bound is judged by its first bytes and its
// size alone (the files are sparse: reading them whole would take gigabytes).
TEST_F(ImageFileSystem, HugeFilesAreJudgedWithoutReadingThem) {
  struct Case {
    const char* name;
    std::string head;
    GpStatus status;
  } cases[] = {
      {"huge-zeros.bin", std::string(16, '\0'), Gdiplus::UnknownImageFormat},
      {"huge-real-header.png", png_bytes(small_png()), Gdiplus::ValueOverflow},
  };
  for (const Case& c : cases) {
    const std::filesystem::path p = dir_.write(c.name, c.head);
    std::error_code ec;
    std::filesystem::resize_file(p, uintmax_t{3} << 30, ec);
    if (ec) GTEST_SKIP() << "no sparse files here: " << ec.message();
    const Loaded got = load_all(p);
    EXPECT_EQ(got.status, c.status) << c.name;
    std::filesystem::remove(p);
  }
}

}  // namespace
}  // namespace image_test
