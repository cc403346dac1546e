// Pictures in memory (plx/image.h): decoding bytes is decoding the file that holds them,
// with the same results; encoding into bytes writes what the file would hold; and what a
// file's head says a decode will need agrees with what the decode then does.
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <cstring>
#include <fstream>
#include <functional>

#include "fixture.h"
#include "plx/image.h"
#include "win32/testing.h"

namespace image_test {
namespace {

// Qt writes straight into `data`, so the bytes are complete once write() returns. A failed write
// only records a test failure, and the caller goes on with whatever was written.
std::string qt_file(const QImage& image, const char* format) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (!writer.write(image)) ADD_FAILURE() << "cannot write " << format;
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

// Each channel varies in its own way, and the ramps stop short of 255: at w = 40 the last column
// has red 39 * 255 / 40 = 248.
QImage gradient(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x ^ y) & 255));
  }
  return image;
}

// Rows of 9 pixels do not fill whole bytes at low depths: at 2 bits they take 18 bits, so three
// bytes with 6 bits of padding. The size also gives all seven interlace passes some pixels.
PngLayout png_layout(PngColor color, int depth, bool interlaced) {
  PngLayout s;
  s.width = 9;
  s.height = 7;
  s.color = color;
  s.bit_depth = depth;
  s.interlaced = interlaced;
  const uint32_t max = (1u << depth) - 1;
  // Palette samples cycle 0, 1, 2 to match the three entries below; 3 would fit in 2 bits but name
  // no entry. Other samples are scattered by the multiplier and kept within the depth by the
  // remainder: at depth 8 they start 0, 177, 98.
  for (size_t i = 0; i < size_t{9} * 7 * png_channels(color); ++i) {
    s.samples.push_back(
        static_cast<uint16_t>(color == kPalette ? i % 3 : (i * 2654435761u) % (max + 1)));
  }
  if (color == kPalette) s.palette = {0xFF102030u, 0x80405060u, 0xFFFFFFFFu};
  return s;
}

struct FileCase {
  const char* name;
  std::function<std::string()> make;
  bool judged_from_head;  // a failure that the head (and the file's size) already shows
};

// An n past the end leaves s whole. For png_cut, 70 bytes hold the signature and IHDR (33), IDAT's
// length and type (8), the zlib and block headers (7) and 22 bytes of the first row.
std::string cut(std::string s, size_t n) {
  return s.substr(0, n);
}

// The flag matters only for entries that fail to load. The two oversized headers differ in shape:
// 70000 by 10 is long but only 700,000 pixels, while 9000 by 9000 is 81 million.
const FileCase kFiles[] = {
    {"png_rgba", [] { return png_bytes(png_layout(kRgba, 8, false)); }, true},
    {"png_grey16", [] { return png_bytes(png_layout(kGrey, 16, false)); }, true},
    {"png_palette_interlaced", [] { return png_bytes(png_layout(kPalette, 2, true)); }, true},
    {"jpeg", [] { return qt_file(gradient(40, 30), "jpeg"); }, true},
    {"bmp", [] { return qt_file(gradient(13, 5), "bmp"); }, true},
    {"gif",
     [] {
       GifFrame f;
       f.width = 5;
       f.height = 3;
       f.indices = {0, 1, 2, 1, 0, 2, 2, 1, 0, 0, 1, 1, 2, 2, 0};
       f.transparent = 2;
       return gif_bytes(5, 3, {0x000000, 0xFF8000, 0x00FFFF}, {f});
     },
     true},
    {"pgm_plain", [] { return std::string("P2\n3 2\n1000\n0 1 499\n500 999 1000\n"); }, true},
    {"pam",
     [] {
       return std::string(
           "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\nENDHDR\n\x12\x34\x56\x78\x9a\xbc\xde\xf0",
           51);
     },
     true},
    {"empty", [] { return std::string(); }, true},
    {"text", [] { return std::string("not a picture at all\n"); }, true},
    {"png_header_only", [] { return png_header_only(100, 100); }, false},
    {"png_far_too_short", [] { return png_header_only(2000, 2000) + std::string(100, '\0'); },
     true},
    {"png_too_large", [] { return png_header_only(70000, 10); }, true},
    {"bmp_too_large", [] { return bmp_header_only(9000, 9000); }, true},
    {"pam_wrong_tuple",
     [] {
       return std::string("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\nx");
     },
     true},
    {"png_cut", [] { return cut(png_bytes(png_layout(kRgb, 8, false)), 70); }, false},
    {"png_bad_crc",
     [] {
       std::string b = png_bytes(png_layout(kRgb, 8, false));
       // IEND takes the last 12 bytes (length, type and CRC, no data), so this is the last byte of
       // IDAT's CRC. The pixel data stays intact and only its checksum stops matching.
       b[b.size() - 13] ^= 1;
       return b;
     },
     false},
    {"jpeg_cut", [] { return cut(qt_file(gradient(40, 30), "jpeg"), 900); }, false},
    {"bmp_cut", [] { return cut(qt_file(gradient(13, 5), "bmp"), 100); }, false},
};

struct Decoded {
  GpStatus status = Gdiplus::GenericError;
  DWORD error = 0;
  UINT width = 0, height = 0;
  std::vector<Gdiplus::ARGB> pixels;
};

Decoded from_bytes(std::string bytes) {
  Decoded d;
  // A non-null marker, so that the null check below proves a failed call clears the output itself.
  // It must not reach any Gdip call.
  GpBitmap* b = reinterpret_cast<GpBitmap*>(1);
  SetLastError(0);
  d.status = plx::CreateBitmapFromBytes(std::move(bytes), &b);
  d.error = GetLastError();
  if (d.status != Gdiplus::Ok) {
    EXPECT_EQ(b, nullptr);
    return d;
  }
  // A success may leave any last error behind, so only failures carry one.
  d.error = 0;
  GdipGetImageWidth(b, &d.width);
  GdipGetImageHeight(b, &d.height);
  for (UINT y = 0; y < d.height; ++y) {
    for (UINT x = 0; x < d.width; ++x) {
      Gdiplus::ARGB c = 0;
      EXPECT_EQ(GdipBitmapGetPixel(b, INT(x), INT(y), &c), Gdiplus::Ok);
      d.pixels.push_back(c);
    }
  }
  EXPECT_EQ(GdipDisposeImage(b), Gdiplus::Ok);
  return d;
}

class ImageBytes : public ImageTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ImageBytes, DecodeAsTheFileDecodes) {
  const std::string bytes = GetParam().make();
  SetLastError(0);
  // The name has no extension, so the format can be told only from the content.
  const Loaded file = load_all(dir_.write(GetParam().name, bytes));
  const Decoded mem = from_bytes(bytes);
  EXPECT_EQ(mem.status, file.status);
  if (file.status != Gdiplus::Ok) {
    EXPECT_EQ(mem.error, file.error);
  }
  EXPECT_EQ(mem.width, file.width);
  EXPECT_EQ(mem.height, file.height);
  EXPECT_EQ(mem.pixels, file.pixels);
}

// The head judges a file as the load does: the same refusal for what the head shows, a
// size for what loads. With the file's size unknown, no file is too short for its head.
TEST_P(ImageBytes, NeedsAgreeWithTheLoad) {
  const std::string bytes = GetParam().make();
  const Loaded file = load_all(dir_.write(GetParam().name, bytes));
  plx::ImageNeed need;
  // The head is at most 64 KiB, and the full size goes in separately; substr takes the whole of a
  // shorter file.
  const GpStatus judged = plx::ImageNeeds(bytes.substr(0, 65536), bytes.size(), &need);
  if (file.status == Gdiplus::Ok) {
    ASSERT_EQ(judged, Gdiplus::Ok);
    EXPECT_EQ(need.width, static_cast<int>(file.width));
    EXPECT_EQ(need.height, static_cast<int>(file.height));
    EXPECT_GE(need.decodeBytes, uint64_t{file.width} * file.height * 4);
  } else if (GetParam().judged_from_head) {
    // Damage past the head is exempt: png_bad_crc may be judged Ok here and still fail to load.
    EXPECT_EQ(judged, file.status);
  }
  plx::ImageNeed unknown_size;
  const GpStatus streamed = plx::ImageNeeds(bytes.substr(0, 65536), UINT64_MAX, &unknown_size);
  if (judged == Gdiplus::Ok) {
    EXPECT_EQ(streamed, Gdiplus::Ok);
    EXPECT_EQ(unknown_size.width, need.width);
    EXPECT_EQ(unknown_size.decodeBytes, need.decodeBytes);
  } else {
    // A refusal that rested on the size may turn into Ok, and only from InvalidParameter; any
    // other verdict must stay the same.
    EXPECT_TRUE(streamed == judged ||
                (judged == Gdiplus::InvalidParameter && streamed == Gdiplus::Ok))
        << streamed;
  }
}

// These become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Image, ImageBytes, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// The test starts and stops the library itself, since the first check has to run before any
// startup.
TEST(ImageBytesStartup, NeedsAStartupAndAnOutput) {
  const std::string png = png_bytes(png_layout(kRgb, 8, false));
  GpBitmap* b = nullptr;
  EXPECT_EQ(plx::CreateBitmapFromBytes(png, &b), Gdiplus::GdiplusNotInitialized);
  EXPECT_EQ(b, nullptr);
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
  EXPECT_EQ(plx::CreateBitmapFromBytes(png, nullptr), Gdiplus::InvalidParameter);
  EXPECT_EQ(plx::ImageNeeds(png, png.size(), nullptr), Gdiplus::InvalidParameter);
  // The forced failure is used up by one call: the first attempt returns the given last error, and
  // the same call after it succeeds.
  PlxFailNext("CreateBitmapFromBytes", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(plx::CreateBitmapFromBytes(png, &b), Gdiplus::Win32Error);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
  ASSERT_EQ(plx::CreateBitmapFromBytes(png, &b), Gdiplus::Ok);
  EXPECT_EQ(GdipDisposeImage(b), Gdiplus::Ok);
  Gdiplus::GdiplusShutdown(token);
}

// A head too short to show the size leaves it unknown, and the bound is then the most any
// file of the format may need: never less than what the whole head says.
TEST_F(ImageTest, ShortHeadsNeedTheMost) {
  const std::string jpeg = qt_file(gradient(300, 200), "jpeg");
  const std::string png = png_bytes(png_layout(kRgba, 8, false));
  for (const std::string* file : {&jpeg, &png}) {
    plx::ImageNeed whole, head;
    ASSERT_EQ(plx::ImageNeeds(*file, file->size(), &whole), Gdiplus::Ok);
    // Twenty bytes end before the full size in both formats. In a PNG the signature takes 8 bytes
    // and IHDR's length and type 8 more, so the width fits but the height is cut off; a JPEG's
    // frame header comes later.
    ASSERT_EQ(plx::ImageNeeds(file->substr(0, 20), file->size(), &head), Gdiplus::Ok);
    EXPECT_EQ(head.width, 0);
    EXPECT_EQ(head.height, 0);
    EXPECT_GE(head.decodeBytes, uint64_t{1} << 28);  // a picture at the size bound, and more
    EXPECT_GT(head.decodeBytes, whole.decodeBytes);
  }
}

// Takes the first encoder listed, which the callers rely on being PNG's. The buffer is sized by
// the reported bytes, not by count, because the entries' strings may follow them.
CLSID png_encoder() {
  UINT count = 0, size = 0;
  EXPECT_EQ(GdipGetImageEncodersSize(&count, &size), Gdiplus::Ok);
  std::vector<unsigned char> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  EXPECT_EQ(GdipGetImageEncoders(count, size, codecs), Gdiplus::Ok);
  return codecs[0].Clsid;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ImageTest, SaveToBytesWritesTheFile) {
  const CLSID png = png_encoder();
  // An encoder could store these four in different ways: grey levels, colour, alpha, or two values
  // only. The clear pixel 0x00102030 must keep its colour too, as whole ARGB values are compared.
  struct Picture {
    const char* name;
    std::vector<uint32_t> pixels;
  } pictures[] = {
      {"grey", {0xFF101010u, 0xFF202020u, 0xFFF0F0F0u, 0xFF000000u, 0xFF7F7F7Fu, 0xFF808080u}},
      {"colour", {0xFF102030u, 0xFF203040u, 0xFFF0E0D0u, 0xFF000001u, 0xFF7F7F7Fu, 0xFF808080u}},
      {"clear", {0x00102030u, 0x80203040u, 0xFFF0E0D0u, 0xFF000001u, 0x7F7F7F7Fu, 0xFF808080u}},
      {"black_and_white",
       {0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF000000u, 0xFFFFFFFFu}},
  };
  for (Picture& p : pictures) {
    GpBitmap* b = nullptr;
    // The stride is 3 pixels of 4 bytes. The caller still owns this memory, so p.pixels must
    // outlive b.
    ASSERT_EQ(GdipCreateBitmapFromScan0(3, 2, 12, PixelFormat32bppARGB,
                                        reinterpret_cast<BYTE*>(p.pixels.data()), &b),
              Gdiplus::Ok);
    const std::filesystem::path path = dir_.path() / (std::string(p.name) + ".png");
    ASSERT_EQ(GdipSaveImageToFile(b, wide(path).c_str(), &png, nullptr), Gdiplus::Ok);
    // Old content, so that the comparison also shows the output is replaced and not appended to.
    std::string bytes = "left over";
    ASSERT_EQ(plx::SaveImageToBytes(b, &png, nullptr, &bytes), Gdiplus::Ok);
    EXPECT_EQ(bytes, read_file(path)) << p.name;
    const Decoded back = from_bytes(bytes);
    ASSERT_EQ(back.status, Gdiplus::Ok);
    EXPECT_EQ(back.pixels, p.pixels) << p.name;
    EXPECT_EQ(GdipDisposeImage(b), Gdiplus::Ok);
  }
}

TEST_F(ImageTest, SaveToBytesFailures) {
  const CLSID png = png_encoder();
  CLSID other = png;
  other.Data2 ^= 1;
  std::vector<uint32_t> px(4, 0xFF000000u);
  GpBitmap* b = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(2, 2, 8, PixelFormat32bppARGB,
                                      reinterpret_cast<BYTE*>(px.data()), &b),
            Gdiplus::Ok);
  std::string bytes = "kept";
  EXPECT_EQ(plx::SaveImageToBytes(b, &png, nullptr, nullptr), Gdiplus::InvalidParameter);
  EXPECT_EQ(plx::SaveImageToBytes(b, nullptr, nullptr, &bytes), Gdiplus::InvalidParameter);
  EXPECT_EQ(plx::SaveImageToBytes(b, &other, nullptr, &bytes), Gdiplus::UnknownImageFormat);
  Gdiplus::BitmapData data{};
  ASSERT_EQ(GdipBitmapLockBits(b, nullptr, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data),
            Gdiplus::Ok);
  EXPECT_EQ(plx::SaveImageToBytes(b, &png, nullptr, &bytes), Gdiplus::WrongState);
  ASSERT_EQ(GdipBitmapUnlockBits(b, &data), Gdiplus::Ok);
  EXPECT_EQ(GdipDisposeImage(b), Gdiplus::Ok);
  // b is passed after its disposal on purpose. It gets the same status as a null argument, and the
  // last error, cleared first so that it must come from this call, names the handle as the cause.
  SetLastError(0);
  EXPECT_EQ(plx::SaveImageToBytes(b, &png, nullptr, &bytes), Gdiplus::InvalidParameter);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
  EXPECT_EQ(bytes, "kept") << "a failure leaves the output alone";
}

}  // namespace
}  // namespace image_test
