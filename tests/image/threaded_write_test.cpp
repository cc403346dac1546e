// PNG files written on several threads: the same picture as one thread writes, read back by
// zlib on its own.
#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "image/bitmap.h"
#include "image/png_encode.h"
#include "plx/image.h"

namespace image_test {
namespace {

// What zlib inflates the zlib stream to; its checksum is judged. False when it refuses it.
bool inflate_zlib(const std::string& stream, size_t expect, std::string* out) {
  out->assign(expect + 1, '\0');
  uLongf n = static_cast<uLongf>(out->size());
  const int r =
      uncompress(reinterpret_cast<Bytef*>(out->data()), &n,
                 reinterpret_cast<const Bytef*>(stream.data()), static_cast<uLong>(stream.size()));
  out->resize(n);
  return r == Z_OK;
}

// A PNG file read back by zlib alone: its header fields and its scanlines, every chunk's
// CRC and the stream's checksum judged.
struct ReadBack {
  bool ok = false;
  uint32_t width = 0, height = 0;
  int depth = 0, colour_type = -1;
  int zlib_flg = -1;
  std::string scanlines;
};

uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

ReadBack read_back(const uint8_t* bytes, size_t size, size_t expect) {
  ReadBack r;
  if (size < 8 || std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) != 0) return r;
  std::string stream;
  bool ended = false;
  for (size_t at = 8; at + 12 <= size && !ended;) {
    const uint32_t len = be32(bytes + at);
    if (len > size - at - 12) return r;
    const uint8_t* type = bytes + at + 4;
    if (crc32(0, type, 4 + len) != be32(type + 4 + len)) return r;
    if (std::memcmp(type, "IHDR", 4) == 0) {
      r.width = be32(type + 4);
      r.height = be32(type + 8);
      r.depth = type[12];
      r.colour_type = type[13];
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      stream.append(reinterpret_cast<const char*>(type + 4), len);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      ended = at + 12 == size;
    }
    at += 12 + size_t{len};
  }
  if (stream.size() > 1) r.zlib_flg = static_cast<uint8_t>(stream[1]);
  r.ok = ended && inflate_zlib(stream, expect, &r.scanlines);
  return r;
}

// The scanlines that a picture's pixels make at 8 bits a sample, filter byte 0 on each.
std::string scanlines_of(const std::vector<uint32_t>& px, int w, int h, int colour_type) {
  std::string s;
  for (int y = 0; y < h; ++y) {
    s.push_back(0);
    for (int x = 0; x < w; ++x) {
      const uint32_t v = px[static_cast<size_t>(y) * w + x];
      if (colour_type == 0) {
        s.push_back(static_cast<char>(v));
        continue;
      }
      s.push_back(static_cast<char>(v >> 16));
      s.push_back(static_cast<char>(v >> 8));
      s.push_back(static_cast<char>(v));
      if (colour_type == 6) s.push_back(static_cast<char>(v >> 24));
    }
  }
  return s;
}

struct Picture {
  const char* name;
  int width, height;
  std::function<uint32_t(int x, int y, std::mt19937&)> pixel;
  int colour_type;
  bool shared_out;  // large enough, and of a kind, to be written on several threads
  // How much larger the file may be than one thread's: a band starts without the history
  // before it, which costs a few bytes where rows refer only into themselves, and more
  // where they refer to the rows above.
  double growth = 0.01;
  int zlib_flg = -1;  // the stream's second byte, which names its level; -1: any
};

uint32_t grey(uint32_t g) {
  return 0xFF000000u | (g & 0xFF) * 0x010101u;
}

// A random-dot row that repeats itself every `sep` pixels, as a stereogram's does.
uint32_t dots(int x, int y, std::mt19937& gen, int sep) {
  static thread_local std::vector<uint32_t> row;
  if (x == 0) row.clear();
  row.push_back(x < sep ? grey(gen()) : row[x - sep]);
  (void)y;
  return row.back();
}

// A picture is shared out from 1 MiB of scanlines on (two threads' worth), in bands of at
// least 64 KiB.
const Picture kPictures[] = {
    {"stereogram", 1024, 1100, [](int x, int y, std::mt19937& g) { return dots(x, y, g, 97); }, 0,
     true},
    // The fewest rows that are shared out, one fewer, and one more: the bands end elsewhere.
    {"fewest_rows_shared_out", 1023, 1024,
     [](int x, int y, std::mt19937& g) { return dots(x, y, g, 61); }, 0, true},
    {"one_row_short", 1023, 1023, [](int x, int y, std::mt19937& g) { return dots(x, y, g, 61); },
     0, false},
    {"odd_rows", 1023, 1025, [](int x, int y, std::mt19937& g) { return dots(x, y, g, 61); }, 0,
     true},
    // The longest column and the longest row are each too little to share out.
    {"one_column", 1, 65536, [](int, int y, std::mt19937& g) { return grey(y % 7 ? g() : 0); }, 0,
     false},
    {"one_row", 65536, 1, [](int x, int y, std::mt19937& g) { return dots(x, y, g, 300); }, 0,
     false},
    {"colour", 1100, 1000,
     [](int x, int y, std::mt19937& g) { return 0xFF000000u | (x < 40 ? g() : x * 977 + y); }, 2,
     true, 0.01},
    {"clear", 1100, 1000,
     [](int x, int y, std::mt19937& g) { return (g() & 0xFF00FFFFu) | uint32_t(x) << 8; }, 6, true,
     0.01},
    // Grey but for one pixel of the last row: the grey bands are packed again as colour.
    {"grey_but_one", 1100, 1000,
     [](int x, int y, std::mt19937& g) {
       return x == 1099 && y == 999 ? 0xFF102030u : dots(x, y, g, 50);
     },
     2, true, 0.05},
    // Noise is stored, a smooth picture deflated thoroughly: each is deflated again.
    {"noise", 1100, 1000, [](int, int, std::mt19937& g) { return grey(g()); }, 0, true, 0.002,
     0x01},
    {"smooth", 1100, 1000,
     [](int x, int y, std::mt19937& g) { return grey((x * x + y * y) / 8000 + (g() % 3)); }, 0,
     true, 0.06, 0x9C},
    // Black and white goes to the one-bit form, on one thread.
    {"black_and_white", 1100, 1000,
     [](int, int, std::mt19937& g) { return g() & 1 ? 0xFFFFFFFFu : 0xFF000000u; }, 0, false},
};

class ThreadedWrite : public ImageTest, public ::testing::WithParamInterface<Picture> {};

// On several threads the file holds the same picture as on one, of the same kind, within a
// few bytes a band of its size; it is another file exactly when the picture was shared out.
TEST_P(ThreadedWrite, SamePictureAsOneThread) {
  const Picture& c = GetParam();
  std::mt19937 gen(17);
  std::vector<uint32_t> px(static_cast<size_t>(c.width) * c.height);
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) px[static_cast<size_t>(y) * c.width + x] = c.pixel(x, y, gen);
  }
  const plx::image::BitmapObject bitmap(c.width, c.height, PixelFormat32bppARGB,
                                        reinterpret_cast<uint8_t*>(px.data()), c.width * 4,
                                        nullptr);
  plx::image::PngFile file;
  plx::image::PngKind kind{};
  ASSERT_TRUE(plx::image::encode_png(bitmap, &file, &kind, 1));
  const std::string one(reinterpret_cast<const char*>(file.bytes), file.size);
  const std::string scanlines = scanlines_of(px, c.width, c.height, c.colour_type);
  for (int threads : {2, 5, 64}) {
    plx::image::PngKind shared_kind{};
    ASSERT_TRUE(plx::image::encode_png(bitmap, &file, &shared_kind, threads));
    EXPECT_EQ(shared_kind, kind);
    const std::string many(reinterpret_cast<const char*>(file.bytes), file.size);
    EXPECT_EQ(many != one, c.shared_out) << threads << " threads";
    const ReadBack back = read_back(file.bytes, file.size, scanlines.size() * 2);
    ASSERT_TRUE(back.ok) << threads << " threads";
    EXPECT_EQ(back.width, static_cast<uint32_t>(c.width));
    EXPECT_EQ(back.height, static_cast<uint32_t>(c.height));
    EXPECT_EQ(back.colour_type, c.colour_type);
    if (c.zlib_flg >= 0) {
      EXPECT_EQ(back.zlib_flg, c.zlib_flg);
    }
    if (back.depth == 1) continue;  // black and white: the one-bit rows, checked elsewhere
    EXPECT_EQ(back.depth, 8);
    EXPECT_TRUE(back.scanlines == scanlines) << threads << " threads";
    EXPECT_LE(many.size(), one.size() * (1 + c.growth) + 16) << threads << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(Image, ThreadedWrite, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.name); });

// The public call on several threads writes a file that this library reads back as the
// picture.
TEST_F(ImageTest, SaveToBytesOnSeveralThreads) {
  const int w = 1024, h = 1100;
  std::mt19937 gen(2);
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = dots(x, y, gen, 89);
  }
  GpBitmap* b = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(w, h, w * 4, PixelFormat32bppRGB,
                                      reinterpret_cast<BYTE*>(px.data()), &b),
            Gdiplus::Ok);
  UINT count = 0, size = 0;
  ASSERT_EQ(GdipGetImageEncodersSize(&count, &size), Gdiplus::Ok);
  std::vector<unsigned char> codecs(size);
  ASSERT_EQ(
      GdipGetImageEncoders(count, size, reinterpret_cast<Gdiplus::ImageCodecInfo*>(codecs.data())),
      Gdiplus::Ok);
  const CLSID png = reinterpret_cast<Gdiplus::ImageCodecInfo*>(codecs.data())->Clsid;
  std::string bytes;
  ASSERT_EQ(plx::SaveImageToBytes(b, &png, nullptr, &bytes, 8), Gdiplus::Ok);
  EXPECT_EQ(GdipDisposeImage(b), Gdiplus::Ok);
  GpBitmap* back = nullptr;
  ASSERT_EQ(plx::CreateBitmapFromBytes(bytes, &back), Gdiplus::Ok);
  int wrong = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Gdiplus::ARGB v = 0;
      GdipBitmapGetPixel(back, x, y, &v);
      if (v != px[static_cast<size_t>(y) * w + x]) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(GdipDisposeImage(back), Gdiplus::Ok);
}

}  // namespace
}  // namespace image_test
