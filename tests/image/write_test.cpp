// Bitmaps over pixel memory, LockBits, the encoder list and PNG files written from bitmaps.
#include <zlib.h>

#include <QImage>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "fixture.h"
#include "win32/error.h"

namespace image_test {
namespace {

using Gdiplus::BitmapData;

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string and no error, so callers check the length before they index into the result.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Asks for the sizes first, then fills one buffer with the codec records and the strings they
// point to. That is why the buffer is size bytes long and not count records long. The CLSID is
// returned by value, so it outlives the buffer.
CLSID png_clsid() {
  UINT count = 0, size = 0;
  EXPECT_EQ(GdipGetImageEncodersSize(&count, &size), Gdiplus::Ok);
  std::vector<unsigned char> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  EXPECT_EQ(GdipGetImageEncoders(count, size, codecs), Gdiplus::Ok);
  for (UINT i = 0; i < count; ++i) {
    if (std::wcscmp(codecs[i].MimeType, L"image/png") == 0) return codecs[i].Clsid;
  }
  ADD_FAILURE() << "no PNG encoder";
  return CLSID{};
}

// A bitmap over memory the test owns, released with the fixture.
class ImageBitmaps : public ImageTest {
 protected:
  // The bitmap reads and writes the vector's own memory, so the vector must not be resized or
  // destroyed while the bitmap is in use. The stride w * 4 suits the 32-bit formats; 3 pixels make
  // rows of 12 bytes. The bitmap goes into made_, so a test must not dispose of it itself.
  GpBitmap* over(std::vector<uint32_t>& pixels, int w, int h,
                 PixelFormat format = PixelFormat32bppARGB) {
    GpBitmap* b = nullptr;
    EXPECT_EQ(
        GdipCreateBitmapFromScan0(w, h, w * 4, format, reinterpret_cast<BYTE*>(pixels.data()), &b),
        Gdiplus::Ok);
    made_.push_back(b);
    return b;
  }
  void TearDown() override {
    // The bitmaps go before the base fixture is torn down, also when an ASSERT has ended the test
    // early.
    for (GpBitmap* b : made_) GdipDisposeImage(b);
    ImageTest::TearDown();
  }
  std::vector<GpBitmap*> made_;
};

TEST_F(ImageTest, EncoderListDescribesPngInTheCallersBuffer) {
  UINT count = 0, size = 0;
  ASSERT_EQ(GdipGetImageEncodersSize(&count, &size), Gdiplus::Ok);
  ASSERT_GE(count, 1u);
  // At least the records must fit; the strings they point to need room on top of that.
  ASSERT_GE(size, count * sizeof(Gdiplus::ImageCodecInfo));
  EXPECT_EQ(GdipGetImageEncodersSize(nullptr, &size), Gdiplus::InvalidParameter);
  // A filler other than zero, so that a field the call leaves unwritten doesn't pass for a null or
  // a zero.
  std::vector<unsigned char> buffer(size, 0xEE);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  // One byte short is refused as a whole. It is a GenericError, while a null pointer is an
  // InvalidParameter.
  EXPECT_EQ(GdipGetImageEncoders(count, size - 1, codecs), Gdiplus::GenericError);
  EXPECT_EQ(GdipGetImageEncoders(count, size, nullptr), Gdiplus::InvalidParameter);
  ASSERT_EQ(GdipGetImageEncoders(count, size, codecs), Gdiplus::Ok);
  const Gdiplus::ImageCodecInfo* png = nullptr;
  for (UINT i = 0; i < count; ++i) {
    if (std::wcscmp(codecs[i].MimeType, L"image/png") == 0) png = &codecs[i];
  }
  ASSERT_NE(png, nullptr);
  // The documented identifier of GDI+'s PNG encoder, so that code that names it works.
  const CLSID documented = {
      0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
  EXPECT_TRUE(png->Clsid == documented);
  EXPECT_NE(png->Flags & Gdiplus::ImageCodecFlagsEncoder, 0u);
  // The strings live in the buffer handed in: it alone keeps them valid.
  const auto inside = [&](const void* p) {
    // Half-open range: a pointer just past the last byte counts as outside.
    return p >= buffer.data() && p < buffer.data() + buffer.size();
  };
  EXPECT_TRUE(inside(png->MimeType));
  EXPECT_TRUE(inside(png->FilenameExtension));
  EXPECT_EQ(std::wstring(png->FilenameExtension), L"*.PNG");
  ASSERT_EQ(png->SigSize, 8u);
  // The \x89 escape ends at the P, which is no hex digit, so the literal holds the eight signature
  // bytes. memcmp takes the length from the call and needs no terminator.
  EXPECT_EQ(std::memcmp(png->SigPattern, "\x89PNG\r\n\x1a\n", 8), 0);
}

// One picture to save and the colour type its file must have. pixel returns 0xAARRGGBB and is
// called row by row with one shared generator, so the order of the calls decides what the noise
// looks like.
struct RoundTrip {
  const char* name;
  int width, height;
  PixelFormat format;
  std::function<uint32_t(int x, int y, std::mt19937& gen)> pixel;
  int colour_type;  // the PNG colour type the content calls for
};

// The expected types are 0 for grey, 2 for RGB and 6 for RGBA. Multiplying a byte by 0x010101
// copies it into the three colour channels: 0x5A becomes 0x5A5A5A, which is grey.
const RoundTrip kRoundTrips[] = {
    {"grey_noise", 301, 97, PixelFormat32bppARGB,
     [](int, int, std::mt19937& g) { return 0xFF000000u | (g() & 0xFF) * 0x010101u; }, 0},
    // Rows repeating at a short distance, as a stereogram's do: the compressing road.
    {"grey_repeating", 640, 64, PixelFormat32bppARGB,
     [](int x, int y, std::mt19937&) {
       // The value repeats every 97 pixels and changes from one band of 8 rows to the next. At x =
       // 10, y = 16 it is (310 + 2) % 256 = 56, so the pixel is 0xFF383838.
       return 0xFF000000u | ((x % 97) * 31 + y / 8) % 256 * 0x010101u;
     },
     0},
    {"rgb_opaque", 17, 13, PixelFormat32bppARGB,
     [](int x, int y, std::mt19937& g) {
       return 0xFF000000u | (g() & 0xFFFFFF) | (x == y ? 0x010000u : 0);
     },
     2},
    {"rgba_straight", 19, 7, PixelFormat32bppARGB,
     [](int x, int, std::mt19937& g) { return (g() & 0xFFFFFF) | (uint32_t(x * 13) << 24); }, 6},
    // One transparent pixel in a grey picture makes it RGBA.
    {"grey_with_one_clear", 8, 8, PixelFormat32bppARGB,
     [](int x, int y, std::mt19937&) { return x == 7 && y == 7 ? 0x00808080u : 0xFF404040u; }, 6},
    // RGB rows' top byte is not alpha: whatever it holds, the file is opaque.
    {"rgb32_junk_top_byte", 9, 5, PixelFormat32bppRGB,
     [](int x, int y, std::mt19937& g) {
       // x * 20 + y reaches at most 8 * 20 + 4 = 164, which fits in a byte, so the multiplication
       // carries nothing from one channel into the next and the pixel stays grey.
       return (g() & 0xFF000000u) | uint32_t(x * 20 + y) * 0x010101u;
     },
     0},
    {"rgb24", 11, 6, PixelFormat24bppRGB,
     [](int x, int y, std::mt19937& g) { return 0xFF000000u | (g() & 0xFFFFFF) | uint32_t(x + y); },
     2},
    {"one_pixel", 1, 1, PixelFormat32bppARGB, [](int, int, std::mt19937&) { return 0x80102030u; },
     6},
};

class ImageRoundTrip : public ImageTest, public ::testing::WithParamInterface<RoundTrip> {};

// Saved, then read back both by this library and by Qt's own PNG reader (an independent
// check of the chunk CRCs and the zlib stream), pixel for pixel.
TEST_P(ImageRoundTrip, SavedPixelsComeBack) {
  const RoundTrip& c = GetParam();
  // A fixed seed, so a failing picture is the same on the next run.
  std::mt19937 gen(5);
  std::vector<uint32_t> want;
  GpBitmap* b = nullptr;
  // Stride 0 and no memory: the library allocates the pixels itself, and the lock below is the way
  // to them.
  ASSERT_EQ(GdipCreateBitmapFromScan0(c.width, c.height, 0, c.format, nullptr, &b), Gdiplus::Ok);
  BitmapData data{};
  ASSERT_EQ(GdipBitmapLockBits(b, nullptr, Gdiplus::ImageLockModeWrite, c.format, &data),
            Gdiplus::Ok);
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const uint32_t v = c.pixel(x, y, gen);
      // Rows are found through the stride and not the width. Eleven 24-bit pixels take 33 bytes,
      // which is no multiple of 4, so such rows carry padding.
      auto* p = static_cast<uint8_t*>(data.Scan0) + y * data.Stride;
      if (c.format == PixelFormat24bppRGB) {
        // 24-bit pixels lie in memory as blue, green, red: 0x112233 is stored as 33 22 11. The
        // 32-bit formats have the same order on a little-endian machine, so there the whole word
        // can be copied.
        p[x * 3] = uint8_t(v), p[x * 3 + 1] = uint8_t(v >> 8), p[x * 3 + 2] = uint8_t(v >> 16);
      } else {
        std::memcpy(p + x * 4, &v, 4);
      }
      // Formats without alpha must come back opaque, whatever the top byte held when it was
      // written. The expected value therefore gets 0xFF there.
      want.push_back(c.format == PixelFormat32bppARGB ? v : v | 0xFF000000u);
    }
  }
  ASSERT_EQ(GdipBitmapUnlockBits(b, &data), Gdiplus::Ok);
  const CLSID png = png_clsid();
  const std::filesystem::path file = dir_.path() / (std::string(c.name) + ".png");
  ASSERT_EQ(GdipSaveImageToFile(b, wide(file).c_str(), &png, nullptr), Gdiplus::Ok);
  // want holds the expected pixels on its own, so the bitmap can go before the file is read.
  ASSERT_EQ(GdipDisposeImage(b), Gdiplus::Ok);

  const std::string bytes = read_file(file);
  // 33 bytes are the 8 of the signature and the 25 of the IHDR chunk. A file no longer than that
  // has no picture data, and the check also makes the index below valid.
  ASSERT_GT(bytes.size(), 33u);
  // Byte 25 is the colour type: 8 of signature, 4 of chunk length, 4 of chunk name, 4 of width, 4
  // of height and 1 of bit depth come before it.
  EXPECT_EQ(static_cast<int>(static_cast<uint8_t>(bytes[25])), c.colour_type);

  const Loaded ours = load_all(file);
  ASSERT_EQ(ours.status, Gdiplus::Ok);
  ASSERT_EQ(ours.width, static_cast<UINT>(c.width));
  ASSERT_EQ(ours.height, static_cast<UINT>(c.height));
  // Compared with the colours of clear pixels included. In rgba_straight the column x = 0 has
  // alpha 0 and random colours, and those must survive too.
  EXPECT_EQ(ours.pixels, want);

  QImage qt;
  ASSERT_TRUE(
      qt.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "png"));
  // ARGB32 holds straight alpha. A premultiplied format would lose the colours of clear pixels,
  // and the comparison below would fail for a correct file.
  qt.convertTo(QImage::Format_ARGB32);
  // Differences are counted and checked once, so a bad picture gives one failure and not
  // thousands.
  int mismatches = 0;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      if (qt.pixel(x, y) != want[size_t(y) * c.width + x]) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The row's name becomes part of the test's name, so names must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Image, ImageRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Black and white -----------------------------------------------------------------------

// The size of a PNG of these scanlines (filter bytes included) compressed as zlib compresses
// at its strongest: what the other form of the same picture would come to at best.
size_t best_png_size(const std::string& scanlines) {
  // compressBound gives the largest size the result can have, so compress2 has room for any input.
  // On return n is the real length, and the sum below uses that one.
  uLongf n = compressBound(static_cast<uLong>(scanlines.size()));
  std::string z(n, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &n,
            reinterpret_cast<const Bytef*>(scanlines.data()), static_cast<uLong>(scanlines.size()),
            9);
  // IHDR is 25 bytes: 4 of length, 4 of name, 13 of data and 4 of CRC. The other two chunks cost
  // the same 12 around their data, and IEND has no data.
  return 8 + 25 + 12 + n + 12;  // signature, IHDR, IDAT around the stream, IEND
}

// Lays the picture out as 8-bit grey rows, each after a filter byte of 0, which means no filter.
// The low byte stands for the pixel, so the input must have equal colour channels. The result is h
// * (w + 1) bytes long.
std::string grey_scanlines(const std::vector<uint32_t>& px, int w, int h) {
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    for (int x = 0; x < w; ++x) raw.push_back(static_cast<char>(px[size_t(y) * w + x] & 0xFF));
  }
  return raw;
}

// Lays the picture out as one-bit rows, the leftmost pixel in the highest bit. The lowest bit of a
// pixel decides: 1 for 0xFFFFFFFF, 0 for 0xFF000000. So the input must be pure black and white. A
// row 301 wide takes 38 bytes and a filter byte.
std::string bit_scanlines(const std::vector<uint32_t>& px, int w, int h) {
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    for (int x = 0; x < w; x += 8) {
      int byte = 0;
      // The width is tested before the pixel is read, so the last byte doesn't pick up pixels of
      // the next row. With w = 301 that byte holds 5 pixels and then three zero bits.
      for (int k = 0; k < 8; ++k) byte = byte << 1 | (x + k < w && (px[size_t(y) * w + x + k] & 1));
      raw.push_back(static_cast<char>(byte));
    }
  }
  return raw;
}

// What one saved picture looks like from outside: its raw bytes, the two header fields and the
// pixels as two separate readers see them.
struct Written {
  std::string bytes;
  // 0 is a real colour type, so -1 marks a file whose header was not read.
  int depth = 0, colour_type = -1;
  std::vector<Gdiplus::ARGB> ours;  // read back by this library
  std::vector<Gdiplus::ARGB> qt;    // and by Qt's PNG reader
};

// px is taken by value: the bitmap lies over this copy, which lives until the bitmap is disposed
// of. The file name is the same on each call, so a second call in a test replaces the first file.
// By then the first result is already in memory.
Written write_and_read(const std::filesystem::path& dir, std::vector<uint32_t> px, int w, int h,
                       PixelFormat format = PixelFormat32bppARGB) {
  Written r;
  GpBitmap* b = nullptr;
  EXPECT_EQ(GdipCreateBitmapFromScan0(w, h, w * 4, format, reinterpret_cast<BYTE*>(px.data()), &b),
            Gdiplus::Ok);
  const CLSID png = png_clsid();
  const std::filesystem::path file = dir / "written.png";
  EXPECT_EQ(GdipSaveImageToFile(b, wide(file).c_str(), &png, nullptr), Gdiplus::Ok);
  EXPECT_EQ(GdipDisposeImage(b), Gdiplus::Ok);
  r.bytes = read_file(file);
  // Without a full header there is nothing to decode. The caller then sees colour type -1 and no
  // pixels, and its own checks fail.
  if (r.bytes.size() < 33) return r;
  // The bit depth sits just before the colour type, after 8 + 8 bytes of signature and chunk head
  // and 8 of width and height.
  r.depth = static_cast<uint8_t>(r.bytes[24]);
  r.colour_type = static_cast<uint8_t>(r.bytes[25]);
  const Loaded back = load_all(file);
  EXPECT_EQ(back.status, Gdiplus::Ok);
  r.ours = back.pixels;
  QImage qt;
  EXPECT_TRUE(
      qt.loadFromData(reinterpret_cast<const uchar*>(r.bytes.data()), int(r.bytes.size()), "png"));
  qt.convertTo(QImage::Format_ARGB32);
  // Goes by the size Qt reports, so a file with a wrong pixel count gives a vector of another
  // length and the comparison fails.
  for (int y = 0; y < qt.height(); ++y) {
    for (int x = 0; x < qt.width(); ++x) r.qt.push_back(qt.pixel(x, y));
  }
  return r;
}

// Dots of black and white, none repeating: one bit a pixel packs them far smaller.
TEST_F(ImageTest, BlackAndWhiteDotsAreWrittenOneBit) {
  const int w = 301, h = 67;  // rows end inside a byte
  std::mt19937 gen(3);
  std::vector<uint32_t> px(size_t(w) * h);
  // Just one bit of the generator is used for a pixel, so there is hardly anything to gain from
  // repeats. The packing of eight pixels into a byte decides the size.
  for (auto& p : px) p = gen() & 1 ? 0xFFFFFFFFu : 0xFF000000u;
  const Written got = write_and_read(dir_.path(), px, w, h);
  EXPECT_EQ(got.colour_type, 0);
  EXPECT_EQ(got.depth, 1);
  EXPECT_EQ(got.ours, px);
  EXPECT_EQ(got.qt, px);
  // Compared with the strongest compression of the 8-bit form, so a smaller file can't be put down
  // to a weak rival.
  EXPECT_LT(got.bytes.size(), best_png_size(grey_scanlines(px, w, h)));

  // RGB rows' top byte is not alpha; the one-bit choice does not read it either.
  std::vector<uint32_t> junk = px;
  // Gives the pixels varying top bytes and keeps their colours. The shift drops what exceeds a
  // byte: at i = 40, 280 is 0x118 and leaves 0x18.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = (junk[i] & 0xFFFFFF) | uint32_t(i * 7) << 24;
  const Written rgb = write_and_read(dir_.path(), junk, w, h, PixelFormat32bppRGB);
  EXPECT_EQ(rgb.depth, 1);
  // The file must match the picture before the top bytes were changed, with opaque pixels.
  EXPECT_EQ(rgb.ours, px);
}

// A random-dot stereogram in black and white repeats each row at the separation of its
// depth, which bytes of eight pixels do not: there 8 bits a pixel packs smaller, and stay.
TEST_F(ImageTest, BlackAndWhiteStereogramStaysEightBit) {
  const int w = 640, h = 120;
  std::mt19937 gen(11);
  // Each row starts with random dots, and from there on a pixel copies the one sep to its left.
  // The loop must run from left to right, since the source has to be written already.
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    uint32_t* row = px.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      const int dx = x - w / 2, dy = y - h / 2;
      // The separation is 97, and 84 inside a circle of radius 40 in the middle of the picture. As
      // 97 is 12 * 8 + 1, a repeat lands one bit off in packed bytes. Whole bytes would line up
      // after 776 pixels, more than the 640 of a row.
      const int sep = 97 - (dx * dx + dy * dy < 40 * 40 ? 13 : 0);
      // The generator runs only for x < sep. At the left edge that means the first 97 pixels, as
      // the circle starts far to the right of them.
      row[x] = x >= sep ? row[x - sep] : gen() & 1 ? 0xFFFFFFFFu : 0xFF000000u;
    }
  }
  const Written got = write_and_read(dir_.path(), px, w, h);
  EXPECT_EQ(got.colour_type, 0);
  EXPECT_EQ(got.depth, 8);
  EXPECT_EQ(got.ours, px);
  // The one-bit form at its strongest compression is still larger than the file, so keeping 8 bits
  // is the better choice here.
  EXPECT_LT(got.bytes.size(), best_png_size(bit_scanlines(px, w, h)));
}

// Only opaque black and white: a clear pixel makes it RGBA, a grey one 8-bit grey.
TEST_F(ImageTest, AlmostBlackAndWhiteKeepsItsKind) {
  std::vector<uint32_t> px(64 * 16);
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = (i * 2654435761u) >> 31 ? 0xFFFFFFFFu : 0xFF000000u;
  std::vector<uint32_t> clear = px, grey = px;
  // Clear but white in its colours. The check of the pixels below shows that the file keeps the
  // colour of a pixel nobody sees.
  clear[5] = 0x00FFFFFFu;
  // One step below white, with a lowest bit of 0. A choice that looked at that bit alone would
  // write this pixel as black.
  grey[5] = 0xFFFEFEFEu;
  const Written with_clear = write_and_read(dir_.path(), clear, 64, 16);
  EXPECT_EQ(with_clear.colour_type, 6);
  EXPECT_EQ(with_clear.ours, clear);
  const Written with_grey = write_and_read(dir_.path(), grey, 64, 16);
  EXPECT_EQ(with_grey.colour_type, 0);
  EXPECT_EQ(with_grey.depth, 8);
  EXPECT_EQ(with_grey.ours, grey);
}

TEST_F(ImageBitmaps, SaveFailures) {
  std::vector<uint32_t> px(4, 0xFF000000u);
  GpBitmap* b = over(px, 2, 2);
  const CLSID png = png_clsid();
  CLSID other = png;
  // One flipped bit gives a CLSID that is well formed but names no encoder, so the answer is about
  // the format and not about a parameter.
  other.Data1 ^= 1;
  const std::wstring ok = wide(dir_.path() / "ok.png");
  EXPECT_EQ(GdipSaveImageToFile(b, nullptr, &png, nullptr), Gdiplus::InvalidParameter);
  EXPECT_EQ(GdipSaveImageToFile(b, ok.c_str(), nullptr, nullptr), Gdiplus::InvalidParameter);
  EXPECT_EQ(GdipSaveImageToFile(b, ok.c_str(), &other, nullptr), Gdiplus::UnknownImageFormat);
  // The address of a plain int stands in for an image that no create call handed out.
  int local = 0;
  EXPECT_EQ(GdipSaveImageToFile(reinterpret_cast<GpImage*>(&local), ok.c_str(), &png, nullptr),
            Gdiplus::InvalidParameter);

  // The last error is cleared before each of the two calls, so the code read afterwards comes from
  // that call.
  SetLastError(0);
  EXPECT_EQ(GdipSaveImageToFile(b, wide(dir_.path() / "no" / "such.png").c_str(), &png, nullptr),
            Gdiplus::FileNotFound);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_PATH_NOT_FOUND});
  SetLastError(0);
  // The target is the folder itself. It exists but can't be opened as a file, so status and last
  // error differ from those of a missing folder.
  EXPECT_EQ(GdipSaveImageToFile(b, wide(dir_.path()).c_str(), &png, nullptr), Gdiplus::Win32Error);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});

  BitmapData data{};
  ASSERT_EQ(GdipBitmapLockBits(b, nullptr, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data),
            Gdiplus::Ok);
  // A read lock is enough to block saving.
  EXPECT_EQ(GdipSaveImageToFile(b, ok.c_str(), &png, nullptr), Gdiplus::WrongState);
  ASSERT_EQ(GdipBitmapUnlockBits(b, &data), Gdiplus::Ok);
  // Three refused saves above had valid bitmap or path arguments and named ok.png. None of them
  // may leave a file behind, not even an empty one. The save after the unlock shows that the
  // bitmap itself is unharmed.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "ok.png"));
  EXPECT_EQ(GdipSaveImageToFile(b, ok.c_str(), &png, nullptr), Gdiplus::Ok);

  // Writing over an existing, longer file leaves only the new picture.
  const std::filesystem::path big = dir_.write("big.png", std::string(100000, 'x'));
  ASSERT_EQ(GdipSaveImageToFile(b, wide(big).c_str(), &png, nullptr), Gdiplus::Ok);
  // The size is what shows the old tail is gone. A PNG reader may stop at IEND and not notice
  // bytes after it, so the pixels alone would prove less.
  EXPECT_LT(std::filesystem::file_size(big), 1000u);
  EXPECT_EQ(load_all(big).pixels, std::vector<Gdiplus::ARGB>(4, 0xFF000000u));
}

TEST_F(ImageTest, Scan0Arguments) {
  std::vector<uint32_t> px(64);
  BYTE* mem = reinterpret_cast<BYTE*>(px.data());
  GpBitmap* b = reinterpret_cast<GpBitmap*>(1);
  // The memory has 256 bytes, and the accepted case uses 4 rows of 12. That same stride of 12 is
  // right for four 24-bit pixels and too short for four 32-bit ones, which need 16. 8193 x 8192 is
  // 8192 pixels past 2^26, and the product of two INT32_MAX doesn't fit in 32 bits.
  struct Case {
    INT w, h, stride;
    PixelFormat format;
    BYTE* scan0;
    GpStatus status;
  } cases[] = {
      {0, 4, 16, PixelFormat32bppARGB, mem, Gdiplus::InvalidParameter},
      {4, -1, 16, PixelFormat32bppARGB, mem, Gdiplus::InvalidParameter},
      {4, 4, 14, PixelFormat32bppARGB, mem, Gdiplus::InvalidParameter},  // not a multiple of 4
      {4, 4, 12, PixelFormat32bppARGB, mem, Gdiplus::InvalidParameter},  // shorter than a row
      {4, 4, 12, PixelFormat24bppRGB, mem, Gdiplus::Ok},
      {4, 4, 0, 0x00030803 /* 8bpp indexed */, mem, Gdiplus::NotImplemented},
      {4, 4, 16, 0, nullptr, Gdiplus::NotImplemented},
      {8193, 8192, 0, PixelFormat32bppARGB, nullptr, Gdiplus::ValueOverflow},
      {INT32_MAX, INT32_MAX, 0, PixelFormat32bppARGB, nullptr, Gdiplus::ValueOverflow},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    // Starts as a non-null pointer, so the check for null below shows that a failed call clears
    // the output.
    b = reinterpret_cast<GpBitmap*>(1);
    EXPECT_EQ(GdipCreateBitmapFromScan0(c.w, c.h, c.stride, c.format, c.scan0, &b), c.status)
        << c.w << "x" << c.h << " stride " << c.stride;
    if (c.status == Gdiplus::Ok) {
      EXPECT_EQ(GdipDisposeImage(b), Gdiplus::Ok);
    } else {
      EXPECT_EQ(b, nullptr);
    }
    // A size that is too large also sets the last error, which was cleared at the top of the loop.
    if (c.status == Gdiplus::ValueOverflow) {
      EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_SUPPORTED});
    }
  }
  EXPECT_EQ(GdipCreateBitmapFromScan0(4, 4, 16, PixelFormat32bppARGB, mem, nullptr),
            Gdiplus::InvalidParameter);
}

// A bitmap over caller memory reads that memory as it is now, also after a pixel was read
// (the inline read keeps a pointer, never a copy); a negative stride reads rows bottom-up.
TEST_F(ImageBitmaps, ReadsTheCallersMemoryLive) {
  std::vector<uint32_t> px = {0x01020304u, 0x05060708u, 0x090A0B0Cu,
                              0x0D0E0F10u, 0x11121314u, 0x15161718u};
  GpBitmap* b = over(px, 3, 2);
  Gdiplus::ARGB c = 0;
  // Pixel (2, 1) is element 1 * 3 + 2 = 5, the one changed below.
  ASSERT_EQ(GdipBitmapGetPixel(b, 2, 1, &c), Gdiplus::Ok);
  EXPECT_EQ(c, 0x15161718u);
  // Written straight into the vector, with no call that could tell the library about it.
  px[5] = 0xCAFEBABEu;
  ASSERT_EQ(GdipBitmapGetPixel(b, 2, 1, &c), Gdiplus::Ok);
  EXPECT_EQ(c, 0xCAFEBABEu);
  PixelFormat f = 0;
  ASSERT_EQ(GdipGetImagePixelFormat(b, &f), Gdiplus::Ok);
  EXPECT_EQ(f, PixelFormat32bppARGB);

  GpBitmap* up = nullptr;
  // Scan0 points at the row to be shown first, which is the second one in memory, and the stride
  // of -12 steps back to the start. The format is RGB, so the reads below return 0xFF as alpha in
  // place of the stored 0x0D and 0x05.
  ASSERT_EQ(GdipCreateBitmapFromScan0(3, 2, -12, PixelFormat32bppRGB,
                                      reinterpret_cast<BYTE*>(px.data() + 3), &up),
            Gdiplus::Ok);
  made_.push_back(up);
  ASSERT_EQ(GdipBitmapGetPixel(up, 0, 0, &c), Gdiplus::Ok);
  EXPECT_EQ(c, 0xFF0E0F10u);  // row 0 is the last row of memory
  ASSERT_EQ(GdipBitmapGetPixel(up, 1, 1, &c), Gdiplus::Ok);
  EXPECT_EQ(c, 0xFF060708u);
  // Columns run from 0 to 2, so 3 is the first one outside.
  EXPECT_EQ(GdipBitmapGetPixel(up, 3, 0, &c), Gdiplus::InvalidParameter);
}

TEST_F(ImageBitmaps, LockRectanglesAndArguments) {
  std::vector<uint32_t> px(6 * 5);
  // Each pixel holds its own index, so a wrong offset shows up as a wrong number.
  for (size_t i = 0; i < px.size(); ++i) px[i] = 0x80000000u | uint32_t(i);
  GpBitmap* b = over(px, 6, 5);
  BitmapData d{};
  // Negative corners, empty sizes and rectangles that stick out: 5 + 2 is past the width 6, and 4
  // + 2 past the height 5. With 1 + INT32_MAX a plain int sum would overflow, so the bounds test
  // has to cope with that.
  const GpRect bad[] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {0, 0, 0, 2},         {0, 0, 2, 0},
                        {5, 0, 2, 1},  {0, 4, 1, 2},  {1, 1, INT32_MAX, 1}, {0, 0, 7, 5}};
  for (const GpRect& r : bad) {
    EXPECT_EQ(GdipBitmapLockBits(b, &r, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &d),
              Gdiplus::InvalidParameter)
        << r.X << "," << r.Y << " " << r.Width << "x" << r.Height;
  }
  // Flags of 0 ask for neither reading nor writing.
  EXPECT_EQ(GdipBitmapLockBits(b, nullptr, 0, PixelFormat32bppARGB, &d), Gdiplus::InvalidParameter);
  EXPECT_EQ(
      GdipBitmapLockBits(b, nullptr, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, nullptr),
      Gdiplus::InvalidParameter);
  EXPECT_EQ(GdipBitmapLockBits(b, nullptr, Gdiplus::ImageLockModeRead, 0x00030803, &d),
            Gdiplus::NotImplemented);
  // None of the refused locks may leave the bitmap locked, so there is nothing to unlock.
  EXPECT_EQ(GdipBitmapUnlockBits(b, &d), Gdiplus::WrongState);

  // The same format: the data is the bitmap's own memory, from the rectangle's corner.
  const GpRect r(2, 1, 3, 4);
  ASSERT_EQ(GdipBitmapLockBits(b, &r, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &d),
            Gdiplus::Ok);
  EXPECT_EQ(d.Width, 3u);
  EXPECT_EQ(d.Height, 4u);
  // The stride is that of the whole bitmap, 6 * 4 = 24, and not the 12 bytes of the locked width.
  // Code that walks the rows must step by it.
  EXPECT_EQ(d.Stride, 24);
  EXPECT_EQ(d.PixelFormat, PixelFormat32bppARGB);
  EXPECT_EQ(d.Scan0, static_cast<void*>(&px[1 * 6 + 2]));
  // One lock at a time; the locked bitmap is not read pixel by pixel, nor written out.
  BitmapData again{};
  EXPECT_EQ(
      GdipBitmapLockBits(b, nullptr, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &again),
      Gdiplus::WrongState);
  // An odd start value shows that a refused read leaves the output alone.
  Gdiplus::ARGB c = 0x5555u;
  EXPECT_EQ(GdipBitmapGetPixel(b, 0, 0, &c), Gdiplus::WrongState);
  EXPECT_EQ(c, 0x5555u);
  ASSERT_EQ(GdipBitmapUnlockBits(b, &d), Gdiplus::Ok);
  // The first unlock ended the lock, so a second one with the same data is refused.
  EXPECT_EQ(GdipBitmapUnlockBits(b, &d), Gdiplus::WrongState);
  EXPECT_EQ(GdipBitmapGetPixel(b, 0, 0, &c), Gdiplus::Ok);
  EXPECT_EQ(c, 0x80000000u);
}

// Another format is a converted copy; a write lock's copy goes back into the bitmap at
// unlock, a read lock's does not.
TEST_F(ImageBitmaps, ConvertedLocks) {
  std::vector<uint32_t> px = {0x80FF4020u, 0x00FFFFFFu, 0xFF102030u, 0x40404040u};
  GpBitmap* b = over(px, 2, 2);
  BitmapData d{};
  ASSERT_EQ(GdipBitmapLockBits(b, nullptr, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &d),
            Gdiplus::Ok);
  const uint32_t* pre = static_cast<const uint32_t*>(d.Scan0);
  // 0xFF becomes 128 = 0x80, 0x40 becomes 32.1 and so 0x20, and 0x20 becomes 16.06 and so 0x10.
  // The next pixel has alpha 0, and its white turns to zero.
  EXPECT_EQ(pre[0], 0x80802010u);  // each colour times 128 / 255, rounded
  EXPECT_EQ(pre[1], 0x00000000u);
  EXPECT_EQ(pre[2], 0xFF102030u);
  ASSERT_EQ(GdipBitmapUnlockBits(b, &d), Gdiplus::Ok);
  EXPECT_EQ(px[0], 0x80FF4020u) << "a read lock writes nothing back";

  // The right column, elements 1 and 3 of px. The left column must stay as it is.
  const GpRect right(1, 0, 1, 2);
  ASSERT_EQ(GdipBitmapLockBits(b, &right, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite,
                               PixelFormat24bppRGB, &d),
            Gdiplus::Ok);
  // One 24-bit pixel takes 3 bytes, rounded up to 4.
  ASSERT_EQ(d.Stride, 4);
  auto* p = static_cast<uint8_t*>(d.Scan0);
  EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16, 0xFFFFFF);  // read first: the bitmap's colour
  // The bytes are blue, green, red, so this is the colour 0x112233.
  p[0] = 0x33, p[1] = 0x22, p[2] = 0x11;
  ASSERT_EQ(GdipBitmapUnlockBits(b, &d), Gdiplus::Ok);
  EXPECT_EQ(px[1], 0xFF112233u);  // RGB pixels are opaque
  // This pixel was not changed under the lock, yet its alpha goes from 0x40 to 0xFF. The whole
  // rectangle is written back, and the 24-bit copy has no alpha to return.
  EXPECT_EQ(px[3], 0xFF404040u);
  EXPECT_EQ(px[0], 0x80FF4020u);
  EXPECT_EQ(px[2], 0xFF102030u);
}

TEST_F(ImageBitmaps, LockIntoTheCallersBuffer) {
  std::vector<uint32_t> px = {1, 2, 3, 4, 5, 6};
  GpBitmap* b = over(px, 3, 2);
  // Two rows of 16 bytes, while a locked row needs just 8. The filler shows whether the call
  // writes into the gap between rows.
  std::vector<uint32_t> mine(8, 0xEEEEEEEEu);
  BitmapData d{};
  // With UserInputBuf the Scan0 and Stride fields are input and must be set before the call.
  d.Scan0 = mine.data();
  d.Stride = 16;
  const GpRect r(1, 0, 2, 2);
  ASSERT_EQ(GdipBitmapLockBits(b, &r,
                               Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite |
                                   Gdiplus::ImageLockModeUserInputBuf,
                               PixelFormat32bppARGB, &d),
            Gdiplus::Ok);
  EXPECT_EQ(d.Scan0, mine.data());
  EXPECT_EQ(mine, (std::vector<uint32_t>{2, 3, 0xEEEEEEEEu, 0xEEEEEEEEu, 5, 6, 0xEEEEEEEEu,
                                         0xEEEEEEEEu}));
  // Element 4 starts the second row of the buffer. Column 0 there is column 1 of the bitmap, so
  // the unlock must carry it to px[4].
  mine[4] = 50;
  ASSERT_EQ(GdipBitmapUnlockBits(b, &d), Gdiplus::Ok);
  EXPECT_EQ(px, (std::vector<uint32_t>{1, 2, 3, 4, 50, 6}));

  // Scan0 is null here, so the flag promises a buffer that isn't there.
  BitmapData none{};
  EXPECT_EQ(GdipBitmapLockBits(b, nullptr,
                               Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                               PixelFormat32bppARGB, &none),
            Gdiplus::InvalidParameter);
}

// A lock taken on one thread stops reads that another thread had memoised.
TEST_F(ImageBitmaps, LockStopsOtherThreadsReads) {
  std::vector<uint32_t> px(4, 0xFF123456u);
  GpBitmap* b = over(px, 2, 2);
  GpStatus before = Gdiplus::GenericError, during = Gdiplus::GenericError,
           after = Gdiplus::GenericError;
  // The steps hand over between the threads: 1 after the first read, 2 once the lock is held, 3
  // after the read under the lock, 4 after the unlock. Each side waits for the other's number, so
  // the three reads fall before, during and after the lock.
  std::atomic<int> step{0};
  std::thread reader([&] {
    Gdiplus::ARGB c = 0;
    // This first read must come before the lock, so that the thread has a remembered bitmap to go
    // wrong with.
    before = GdipBitmapGetPixel(b, 1, 1, &c);
    step = 1;
    while (step != 2) std::this_thread::yield();
    during = GdipBitmapGetPixel(b, 1, 1, &c);
    step = 3;
    while (step != 4) std::this_thread::yield();
    after = GdipBitmapGetPixel(b, 1, 1, &c);
  });
  while (step != 1) std::this_thread::yield();
  BitmapData d{};
  ASSERT_EQ(GdipBitmapLockBits(b, nullptr, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &d),
            Gdiplus::Ok);
  step = 2;
  while (step != 3) std::this_thread::yield();
  ASSERT_EQ(GdipBitmapUnlockBits(b, &d), Gdiplus::Ok);
  step = 4;
  reader.join();
  // The statuses are compared after join, when the reader has finished writing them.
  EXPECT_EQ(before, Gdiplus::Ok);
  EXPECT_EQ(during, Gdiplus::WrongState);
  EXPECT_EQ(after, Gdiplus::Ok);
}

TEST_F(ImageTest, ClassesWrapTheFlatCalls) {
  Gdiplus::Bitmap bitmap(3, 2, PixelFormat32bppARGB);
  ASSERT_EQ(bitmap.GetLastStatus(), Gdiplus::Ok);
  EXPECT_EQ(bitmap.GetWidth(), 3u);
  EXPECT_EQ(bitmap.GetPixelFormat(), PixelFormat32bppARGB);
  BitmapData d{};
  ASSERT_EQ(bitmap.LockBits(nullptr, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &d),
            Gdiplus::Ok);
  // Element 1 is pixel (1, 0). The other pixels are left as allocated, which the checks below rely
  // on.
  static_cast<uint32_t*>(d.Scan0)[1] = 0xFF00FF00u;
  // The refused lock gets the same d as the lock that is held, and the unlock after it must still
  // work with it.
  EXPECT_EQ(bitmap.LockBits(nullptr, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &d),
            Gdiplus::WrongState);
  ASSERT_EQ(bitmap.UnlockBits(&d), Gdiplus::Ok);
  // The unlock succeeded, but the object still reports the earlier refusal: a success doesn't
  // overwrite a stored failure.
  EXPECT_EQ(bitmap.GetLastStatus(), Gdiplus::WrongState);
  Gdiplus::Color c;
  ASSERT_EQ(bitmap.GetPixel(1, 0, &c), Gdiplus::Ok);
  EXPECT_EQ(c.GetValue(), 0xFF00FF00u);
  ASSERT_EQ(bitmap.GetPixel(0, 0, &c), Gdiplus::Ok);
  EXPECT_EQ(c.GetValue(), 0u) << "allocated pixels start transparent black";

  const CLSID png = png_clsid();
  const std::filesystem::path file = dir_.path() / "class.png";
  ASSERT_EQ(bitmap.Save(wide(file).c_str(), &png), Gdiplus::Ok);
  const Loaded back = load_all(file);
  ASSERT_EQ(back.status, Gdiplus::Ok);
  EXPECT_EQ(back.pixels, (std::vector<Gdiplus::ARGB>{0, 0xFF00FF00u, 0, 0, 0, 0}));

  // A constructor has no return value, so its failure is read from the object.
  Gdiplus::Bitmap refused(0, 2, PixelFormat32bppARGB);
  EXPECT_EQ(refused.GetLastStatus(), Gdiplus::InvalidParameter);
}

}  // namespace
}  // namespace image_test
