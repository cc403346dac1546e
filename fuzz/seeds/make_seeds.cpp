// Writes the image fuzzers' seeds that come from the test suite's file builders, Qt's writers
// and the library's own encoder: PNG of every colour type and depth, and a few BMP, GIF,
// JPEG, PNM and PAM files, each a few pixels across, into the folder named on the command
// line. The seeds whose header fields matter one by one come from make_seeds.py.
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "corpus.h"
#include "win32/gdiplus.h"

namespace {

using namespace image_test;

// Set once at the start of main; put and ours both build their paths from it, so neither may run
// earlier.
std::filesystem::path g_dir;

void put(const std::string& name, const std::string& bytes) {
  std::ofstream out(g_dir / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Gives w * h * channels values from 0 to max inclusive. The generator's sequence is fixed by the
// C++ standard and reduced by a plain remainder, so a given seed yields the same samples
// everywhere; a distribution class could differ between standard libraries.
std::vector<uint16_t> samples(uint32_t w, uint32_t h, int channels, uint32_t max, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint16_t> v;
  for (uint32_t i = 0; i < w * h * channels; ++i)
    v.push_back(static_cast<uint16_t>(gen() % (max + 1)));
  return v;
}

// The default width of 7 leaves unused bits at the end of each row below 8 bits a sample: 7 bits
// at depth 1, 14 at depth 2, 28 at depth 4. The random seed differs for each pair of colour and
// depth, as depth stays below 31.
PngLayout layout(PngColor color, int depth, uint32_t w = 7, uint32_t h = 5) {
  PngLayout s;
  s.width = w;
  s.height = h;
  s.color = color;
  s.bit_depth = depth;
  s.samples =
      samples(w, h, png_channels(color), color == kPalette ? (1u << depth) - 1 : (1u << depth) - 1,
              static_cast<uint32_t>(color * 31 + depth));
  if (color == kPalette) {
    // One entry for each index the samples can hold, 16 at depth 4. High entries spill past 24
    // bits, but the OR keeps them opaque: entry 255 is 0x0A0100F4 before it and 0xFF0100F4 after.
    for (uint32_t i = 0; i < (1u << depth); ++i) s.palette.push_back(0xFF000000u | (i * 0x0A0B0Cu));
  }
  return s;
}

// Painted as ARGB32 and converted last, because setPixel on an indexed or mono image takes a
// palette index, not a colour. qRgba keeps the low 8 bits of each argument, so wide pictures wrap:
// red at x = 11 is 330, stored as 74.
QImage picture(int w, int h, QImage::Format format) {
  QImage image(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      image.setPixel(x, y, qRgba(x * 30, y * 40, (x * y * 9) & 255, 128 + x * 10));
  }
  return image.convertToFormat(format);
}

// A null subtype leaves the format's default; the PNM seeds pass one to pick the raw variant.
std::string qt_bytes(const QImage& image, const char* format, const char* subtype = nullptr,
                     bool progressive = false) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (subtype != nullptr) writer.setSubType(subtype);
  if (progressive) writer.setProgressiveScanWrite(true);
  writer.write(image);
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

std::string pam(const char* tupltype, int depth, int maxval, int w, int h) {
  std::string b = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) + "\nDEPTH " +
                  std::to_string(depth) + "\nMAXVAL " + std::to_string(maxval) + "\n";
  if (tupltype != nullptr) b += std::string("TUPLTYPE ") + tupltype + "\n";
  b += "ENDHDR\n";
  for (uint16_t v : samples(w, h, depth, maxval, depth)) {
    // Samples take two bytes, high byte first, once maxval passes 255: 743 is written as 02 E7. At
    // maxval 1 a sample still fills a whole byte.
    if (maxval > 255) b.push_back(static_cast<char>(v >> 8));
    b.push_back(static_cast<char>(v & 0xFF));
  }
  return b;
}

// A PNG written by this library's own encoder (deflated, colour type from the content).
std::string ours(int w, int h, std::function<uint32_t(int, int)> pixel) {
  std::vector<uint32_t> px;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) px.push_back(pixel(x, y));
  }
  GpBitmap* b = nullptr;
  // Rows lie top-down without gaps, w * 4 bytes each, in the order px was filled. px must outlive
  // the bitmap, which may refer to this memory.
  GdipCreateBitmapFromScan0(w, h, w * 4, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(px.data()),
                            &b);
  UINT count = 0, size = 0;
  GdipGetImageEncodersSize(&count, &size);
  // Sized by the byte count, not by count structures, since the strings that the entries point to
  // share the buffer.
  std::vector<unsigned char> codecs(size);
  GdipGetImageEncoders(count, size, reinterpret_cast<Gdiplus::ImageCodecInfo*>(codecs.data()));
  // Takes the first encoder listed, so this relies on PNG heading the list.
  const CLSID png = reinterpret_cast<Gdiplus::ImageCodecInfo*>(codecs.data())->Clsid;
  const std::filesystem::path tmp = g_dir / ".tmp.png";
  GdipSaveImageToFile(b, tmp.wstring().c_str(), &png, nullptr);
  GdipDisposeImage(b);
  std::ifstream in(tmp, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(tmp);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  g_dir = argv[1];
  std::filesystem::create_directories(g_dir);
  // ours needs both the folder and a started GDI+, so these steps come before the first seed.
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);

  // PNG: every colour type at every depth it allows, interlaced, filtered, keyed, split.
  const struct {
    PngColor color;
    std::vector<int> depths;
  } kinds[] = {{kGrey, {1, 2, 4, 8, 16}},
               {kRgb, {8, 16}},
               {kPalette, {1, 2, 4, 8}},
               {kGreyAlpha, {8, 16}},
               {kRgba, {8, 16}}};
  for (const auto& k : kinds) {
    for (int depth : k.depths) {
      const std::string stem = "png-c" + std::to_string(k.color) + "-d" + std::to_string(depth);
      PngLayout s = layout(k.color, depth);
      put(stem + ".png", png_bytes(s));
      s.interlaced = true;
      s.width = 11;
      s.height = 9;
      // The samples must be redrawn whenever the size changes. At 11 x 9 the first Adam7 pass
      // holds 2 x 2 pixels, where 7 x 5 would give it just one.
      s.samples = samples(11, 9, png_channels(k.color), (1u << depth) - 1, 5);
      put(stem + "-interlaced.png", png_bytes(s));
      if (depth >= 8 && k.color != kPalette) {
        PngLayout f = layout(k.color, depth, 9, 10);
        // Filters None, Sub, Up, Average and Paeth. Their reach to the left is one whole pixel,
        // from 1 byte for 8-bit grey to 8 bytes for 16-bit RGBA.
        f.filters = {0, 1, 2, 3, 4};
        f.idat_size = 64;
        put(stem + "-filters.png", png_bytes(f));
      }
    }
  }
  {
    PngLayout p = layout(kPalette, 4);
    p.palette[3] = 0x40112233u;  // a tRNS chunk
    put("png-palette-trns.png", png_bytes(p));
    for (PngColor c : {kGrey, kRgb}) {
      PngLayout s = layout(c, 8);
      // The key repeats the first sample once per channel, so the first grey pixel is sure to
      // match it; an RGB pixel matches only with that value in all three channels.
      s.colour_key.assign(png_channels(c), s.samples[0]);
      put("png-key-c" + std::to_string(c) + ".png", png_bytes(s));
    }
  }
  put("png-ours-grey.png",
      ours(40, 6, [](int x, int y) { return 0xFF000000u | ((x * 7 + y) & 255) * 0x010101u; }));
  put("png-ours-rgb.png",
      ours(9, 6, [](int x, int y) { return 0xFF000000u | uint32_t(x * 0x102030 + y); }));
  // Alpha grows with x, from 0 in the first column to 0x81 in the last.
  put("png-ours-rgba.png", ours(9, 6, [](int x, int y) { return uint32_t(x * 0x10203040 + y); }));
  put("png-libpng-rgba.png", qt_bytes(picture(12, 8, QImage::Format_ARGB32), "png"));
  put("png-libpng-grey.png", qt_bytes(picture(12, 8, QImage::Format_Grayscale8), "png"));

  // BMP, GIF, JPEG, PNM.
  std::vector<uint32_t> px;
  for (int i = 0; i < 6 * 4; ++i) px.push_back(uint32_t(i) * 0x0A0B0C);
  // A row of 6 pixels takes 18 bytes, which BMP pads to 20.
  put("bmp-24.bmp", bmp24_bytes(6, 4, px));
  put("bmp-24-top-down.bmp", bmp24_bytes(6, 4, px, true));
  put("bmp-8.bmp", qt_bytes(picture(7, 5, QImage::Format_Indexed8), "bmp"));
  put("bmp-1.bmp", qt_bytes(picture(9, 3, QImage::Format_Mono), "bmp"));
  GifFrame f;
  f.width = 5;
  f.height = 11;
  // Five columns over four colours shift the pattern by one each row, so neighbouring rows differ
  // and a misplaced row shows. Eleven rows also put at least one row in each of the four interlace
  // passes.
  for (int i = 0; i < 55; ++i) f.indices.push_back(static_cast<uint8_t>(i % 4));
  put("gif.gif", gif_bytes(5, 11, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF}, {f}));
  GifFrame t = f;
  t.transparent = 2;
  t.interlaced = true;
  put("gif-transparent-interlaced.gif",
      gif_bytes(5, 11, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF}, {t}));
  GifFrame small = f;
  small.left = 1;
  small.width = 2;
  small.height = 2;
  // Replaces the 55 indices copied from f, to fit the 2 x 2 frame.
  small.indices.assign(4, 1);
  put("gif-animated.gif", gif_bytes(5, 11, {0x000000, 0xFFFFFF}, {f, small}));
  put("jpeg.jpg", qt_bytes(picture(16, 8, QImage::Format_RGB32), "jpeg"));
  put("jpeg-progressive.jpg",
      qt_bytes(picture(16, 8, QImage::Format_RGB32), "jpeg", nullptr, true));
  // 9 x 9 runs one pixel past an 8 x 8 JPEG block in both directions, giving partly filled edge
  // blocks.
  put("jpeg-grey.jpg", qt_bytes(picture(9, 9, QImage::Format_Grayscale8), "jpeg"));
  put("pnm-p4.pbm", qt_bytes(picture(10, 3, QImage::Format_Mono), "pbm", "pbmraw"));
  put("pnm-p5.pgm", qt_bytes(picture(6, 4, QImage::Format_Grayscale8), "pgm", "pgmraw"));
  put("pnm-p6.ppm", qt_bytes(picture(6, 4, QImage::Format_RGB32), "ppm", "ppmraw"));
  put("pam-grayscale.pam", pam("GRAYSCALE", 1, 255, 6, 4));
  put("pam-rgb.pam", pam("RGB", 3, 255, 6, 4));
  put("pam-rgb-alpha.pam", pam("RGB_ALPHA", 4, 255, 5, 3));
  put("pam-grayscale-alpha.pam", pam("GRAYSCALE_ALPHA", 2, 255, 5, 3));
  put("pam-rgb-16bit.pam", pam("RGB", 3, 1000, 4, 3));
  put("pam-blackandwhite.pam", pam("BLACKANDWHITE", 1, 1, 9, 2));
  put("pam-no-tupltype.pam", pam(nullptr, 2, 255, 3, 3));
  Gdiplus::GdiplusShutdown(token);
  return 0;
}
