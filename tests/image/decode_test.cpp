// Good and unusual files: each must come back with its exact pixels (JPEG within a stated
// tolerance), 0xAARRGGBB, not premultiplied, row 0 at the top.
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>

#include "fixture.h"

namespace image_test {
namespace {

// One file and the answer a reader must give for it. A tolerance of 0 demands the exact pixel;
// more than 0 is for JPEG, whose encoding loses detail. The size of `expected` must be width *
// height, which GivesEveryPixel checks before it loads anything.
struct Picture {
  std::string bytes;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> expected;  // 0xAARRGGBB, top row first
  int tolerance = 0;               // per channel
};

// The picture is built by a function, not stored, so the encoders run inside the test that uses
// it. A failure reported while building then lands on that test, not on program start.
struct GoodCase {
  const char* name;
  std::function<Picture()> make;
};

// Nothing is masked: each argument must be 0 to 255, or its high bits spill into the channel
// above.
uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// A PNG whose expected pixels come from its own samples.
Picture png(PngLayout layout, std::function<uint32_t(const uint16_t*)> to_argb) {
  // The layout's samples must already hold width * height * channels values. `to_argb` receives a
  // pointer to the first sample of a pixel and may read only as many as the colour type has
  // channels.
  Picture p;
  p.width = layout.width;
  p.height = layout.height;
  const int ch = png_channels(layout.color);
  for (size_t i = 0; i < static_cast<size_t>(layout.width) * layout.height; ++i) {
    p.expected.push_back(to_argb(&layout.samples[i * ch]));
  }
  p.bytes = png_bytes(layout);
  return p;
}

// Distinct samples across the picture, so a wrong row or column shows.
std::vector<uint16_t> pattern(uint32_t w, uint32_t h, int channels, uint32_t max, uint32_t seed) {
  std::vector<uint16_t> v;
  // The modulus keeps every sample within 0 to max, so the result can serve as palette indices
  // too. The i / 7 term breaks the plain step of 37: with max 255 and seed 3, sample 6 is 255 and
  // sample 7 is 37, not 36.
  for (uint32_t i = 0; i < w * h * channels; ++i)
    v.push_back((i * 37 + seed * 11 + i / 7) % (max + 1));
  return v;
}

Picture png_rgba_straight_alpha() {
  PngLayout s;
  s.width = 3;
  s.height = 2;
  s.color = kRgba;
  // Fully transparent white, half-transparent red, nearly transparent colour, opaque ones:
  // premultiplying anywhere would change all of the first three.
  s.samples = {255, 255, 255, 0,   255, 0,   0,  128, 16, 32, 48, 1,
               1,   2,   3,   255, 200, 100, 50, 254, 0,  0,  0,  0};
  // PNG stores R, G, B, A, while the expected value has alpha on top. The second pixel must read
  // as 0x80FF0000; a premultiplied one would be 0x80800000.
  return png(s, [](const uint16_t* v) { return argb(v[3], v[0], v[1], v[2]); });
}

Picture png_palette(int depth, uint32_t w, uint32_t h, bool interlaced = false) {
  PngLayout s;
  s.interlaced = interlaced;
  s.width = w;
  s.height = h;
  s.color = kPalette;
  s.bit_depth = depth;
  const uint32_t n = 1u << depth;
  for (uint32_t i = 0; i < n; ++i) {
    // Alpha cycles through opaque, clear and 77, so even a two-entry palette holds one opaque and
    // one clear entry. A clear entry keeps its colour in the expected pixel: entry 1 is
    // 0x00356CFE, not zero.
    const uint32_t alpha = i % 3 == 0 ? 255 : (i % 3 == 1 ? 0 : 77);
    s.palette.push_back(argb(alpha, (i * 53) & 255, (i * 101 + 7) & 255, 255 - i));
  }
  // With a maximum of n - 1 each sample is a valid index into the palette just built.
  s.samples = pattern(w, h, 1, n - 1, depth);
  const std::vector<uint32_t> pal = s.palette;
  return png(s, [pal](const uint16_t* v) { return pal[v[0]]; });
}

Picture png_grey(int depth, uint32_t w, uint32_t h) {
  PngLayout s;
  s.width = w;
  s.height = h;
  s.color = kGrey;
  s.bit_depth = depth;
  const uint32_t max = (1u << depth) - 1;
  s.samples = pattern(w, h, 1, max, 3);
  if (depth == 16) {
    // Values near k * 257 read as k whether the reader rounds or truncates.
    for (auto& v : s.samples) v = static_cast<uint16_t>((v % 256) * 257 + (v % 100));
  }
  // For depths 1, 2, 4 and 8 the maximum divides 255 evenly, so the integer division is exact: a
  // 2-bit sample of 2 gives 170. At 16 bits a pattern value of 144 is stored as 144 * 257 + 44 =
  // 37052, and 37052 / 257 gives 144 again.
  return png(s, [depth, max](const uint16_t* v) {
    const uint32_t g = depth == 16 ? v[0] / 257 : v[0] * 255 / max;
    return argb(255, g, g, g);
  });
}

Picture png_grey_alpha() {
  PngLayout s;
  s.width = 4;
  s.height = 3;
  s.color = kGreyAlpha;
  s.samples = pattern(4, 3, 2, 255, 5);
  return png(s, [](const uint16_t* v) { return argb(v[1], v[0], v[0], v[0]); });
}

PngLayout png_16bit_layout(PngColor color, uint32_t w, uint32_t h) {
  PngLayout s;
  s.width = w;
  s.height = h;
  s.color = color;
  s.bit_depth = 16;
  s.samples = pattern(w, h, png_channels(color), 255, 9);
  // Spreads 8-bit values over 16 bits with a small remainder, so the low byte is not just a copy
  // of the high one. The remainder stays under half of 257, so rounding and dividing agree: 100 is
  // stored as 25703 and reads as 100.
  for (auto& v : s.samples) v = static_cast<uint16_t>(v * 257 + (v % 97));
  return s;
}

// For colour types of three or four channels only, since the conversion reads v[1] and v[2]
// without a check.
Picture png_16bit(PngColor color) {
  const PngLayout s = png_16bit_layout(color, 5, 4);
  const int ch = png_channels(color);
  return png(s, [ch](const uint16_t* v) {
    return argb(ch == 4 ? v[3] / 257 : 255, v[0] / 257, v[1] / 257, v[2] / 257);
  });
}

// Every filter type in turn, on pixels of 1, 2, 3, 4, 6 and 8 bytes, in several IDAT chunks:
// each row must be undone against the right neighbours.
Picture png_filtered(PngColor color, int depth) {
  PngLayout s;
  s.width = 13;
  s.height = 11;
  s.color = color;
  s.bit_depth = depth;
  // One filter type for each of the 11 rows. The first row uses type 4, Paeth, though it has no
  // row above; the PNG standard takes the missing neighbours as zero, so this covers that edge as
  // well. Changing the height means changing this list.
  s.filters = {4, 3, 1, 2, 0, 4, 4, 3, 3, 1, 2};
  s.idat_size = 97;
  const int ch = png_channels(color);
  // Noise-like samples, so that Paeth's three choices all occur.
  std::mt19937 gen(static_cast<uint32_t>(ch * 100 + depth));
  // The generator's seed depends only on channel count and depth, and mt19937 gives the same
  // sequence everywhere, so a failing case can be repeated exactly.
  for (size_t i = 0; i < size_t{13} * 11 * ch; ++i) {
    const uint16_t v = static_cast<uint16_t>(gen() & 0xFF);
    s.samples.push_back(depth == 16 ? static_cast<uint16_t>(v * 257 + gen() % 97) : v);
  }
  return png(s, [ch, depth](const uint16_t* v) {
    auto c = [depth](uint16_t x) { return depth == 16 ? uint32_t{x} / 257 : uint32_t{x}; };
    // With one or two channels the first sample is grey and is used for all three colours, and the
    // second, if there is one, is alpha. Reading v[2] here would run past the pixel.
    if (ch <= 2) return argb(ch == 2 ? c(v[1]) : 255, c(v[0]), c(v[0]), c(v[0]));
    return argb(ch == 4 ? c(v[3]) : 255, c(v[0]), c(v[1]), c(v[2]));
  });
}

// A tRNS colour key: the pixels of exactly that colour are clear, at the file's own depth
// (a 16-bit sample one off the key stays opaque though it reads as the same 8-bit value).
Picture png_colour_key(PngColor color, int depth) {
  PngLayout s;
  s.width = 6;
  s.height = 2;
  s.color = color;
  s.bit_depth = depth;
  const int ch = png_channels(color);
  const uint16_t k = depth == 16 ? 0x4040 : 0x40;
  // The key has one value per channel, all equal to k. A pixel is clear only if every channel
  // matches.
  s.colour_key.assign(ch, k);
  for (int i = 0; i < 12; ++i) {
    for (int c = 0; c < ch; ++c) {
      // The later lines override the earlier ones, so their order counts. Pixels 0, 3, 6 and 9 are
      // the key; pixel 4 at 16 bits is 0x4041 in each channel. In pixel 5 only the last channel is
      // set to k: in RGB that leaves the pixel opaque, but in grey the last channel is the only
      // one, so the pixel is clear.
      uint16_t v = static_cast<uint16_t>(depth == 16 ? (i * 5000) & 0xFFFF : i * 20);
      if (i % 3 == 0) v = k;                 // the key
      if (i == 4 && depth == 16) v = k + 1;  // next to it
      if (i == 5 && c == ch - 1) v = k;      // only partly the key
      s.samples.push_back(v);
    }
  }
  // Clearness is worked out from the stored samples, not from the pixel number, so it follows
  // whatever the loop above wrote.
  return png(s, [ch, depth, k](const uint16_t* v) {
    bool clear = true;
    for (int c = 0; c < ch; ++c) clear = clear && v[c] == k;
    // Rounds a 16-bit sample to the nearest 8-bit value. These samples are not close to multiples
    // of 257, so rounding matters: 10000 gives (10000 - 39 + 128) >> 8 = 39, where plain division
    // by 257 gives 38.
    auto n = [depth](uint16_t x) { return depth == 16 ? (x - (x >> 8) + 128u) >> 8 : uint32_t{x}; };
    const uint32_t r = n(v[0]), g = ch == 3 ? n(v[1]) : r, b = ch == 3 ? n(v[2]) : r;
    return argb(clear ? 0 : 255, r, g, b);
  });
}

Picture png_interlaced_rgba_16bit(uint32_t w, uint32_t h) {
  PngLayout s = png_16bit_layout(kRgba, w, h);
  s.interlaced = true;
  return png(
      s, [](const uint16_t* v) { return argb(v[3] / 257, v[0] / 257, v[1] / 257, v[2] / 257); });
}

// A binary PAM of `depth` samples a pixel (maxval 255 or wider, then two bytes each, most
// significant first), and the pixels a reader must give for it.
Picture pam(const char* tupltype, int depth, uint32_t maxval, uint32_t w, uint32_t h,
            bool comments = false) {
  Picture p;
  p.width = w;
  p.height = h;
  std::string head = "P7\n";
  // The optional comment lines, one of them indented, must be skipped by the reader without
  // disturbing the fields around them.
  if (comments) head += "# made by hand\n";
  head += "WIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) + "\nDEPTH " +
          std::to_string(depth) + "\nMAXVAL " + std::to_string(maxval) + "\n";
  // A null tupltype leaves the line out. The expected pixels below depend on depth alone, so a
  // file of four samples a pixel must still have its fourth read as alpha.
  if (tupltype != nullptr) head += std::string("TUPLTYPE ") + tupltype + "\n";
  if (comments) head += "  # and another\n";
  head += "ENDHDR\n";
  p.bytes = head;
  const std::vector<uint16_t> v = pattern(w, h, depth, maxval, 4);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    const uint16_t* t = &v[i * depth];
    for (int c = 0; c < depth; ++c) {
      if (maxval > 255) p.bytes.push_back(static_cast<char>(t[c] >> 8));
      p.bytes.push_back(static_cast<char>(t[c] & 0xFF));
    }
    // Adding maxval / 2 before dividing rounds to nearest: with maxval 1000, a sample of 500 gives
    // (127500 + 500) / 1000 = 128. With maxval 1, a 1 gives 255, so in a PAM one is white, the
    // reverse of PBM.
    auto scale = [maxval](uint32_t x) { return (x * 255 + maxval / 2) / maxval; };
    const uint32_t r = scale(t[0]);
    const uint32_t g = depth >= 3 ? scale(t[1]) : r;
    const uint32_t b = depth >= 3 ? scale(t[2]) : r;
    // An even depth carries alpha in its last sample: the second of two, or the fourth of four.
    // Depths 1 and 3 are opaque.
    const uint32_t a = depth == 2 ? scale(t[1]) : depth == 4 ? scale(t[3]) : 255;
    p.expected.push_back(argb(a, r, g, b));
  }
  return p;
}

// At 1 x 1 only the first of the seven Adam7 passes has a pixel. The empty passes add no bytes at
// all, not even a filter byte, so a reader that expects one from each pass would fail here.
Picture png_interlaced_rgb(uint32_t w, uint32_t h) {
  PngLayout s;
  s.width = w;
  s.height = h;
  s.color = kRgb;
  s.interlaced = true;
  s.samples = pattern(w, h, 3, 255, 1);
  return png(s, [](const uint16_t* v) { return argb(255, v[0], v[1], v[2]); });
}

Picture bmp24(bool top_down) {
  Picture p;
  p.width = 5;  // 15 bytes a row: rows are padded
  p.height = 3;
  // `expected` is in top-first order for both row orders; the flag changes only how the file is
  // laid out. Alpha is 0 while the file is built and is set to 255 only afterwards, because a
  // 24-bit BMP stores no alpha and must read as opaque.
  for (uint32_t i = 0; i < 15; ++i) p.expected.push_back(argb(0, i * 16, 255 - i * 9, i * 3 + 1));
  p.bytes = bmp24_bytes(5, 3, p.expected, top_down);
  for (auto& e : p.expected) e |= 0xFF000000u;
  return p;
}

// A negative quality leaves the writer's default in place. A failed write is reported but does not
// stop the caller, which then gets whatever bytes were produced. The result is copied by length
// because picture data contains zero bytes.
std::string save(const QImage& image, const char* format, int quality = -1,
                 bool progressive = false) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (quality >= 0) writer.setQuality(quality);
  writer.setProgressiveScanWrite(progressive);
  if (!writer.write(image)) ADD_FAILURE() << "cannot write " << format;
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

// The expected pixels are read from the source image, not from the encoded file, so any loss in
// encoding must fit within the tolerance. QImage::pixel looks up the colour table for indexed
// images, so those need no special handling.
Picture from_qimage(const QImage& image, const char* format, int tolerance = 0, int quality = -1,
                    bool progressive = false) {
  Picture p;
  p.width = image.width();
  p.height = image.height();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) p.expected.push_back(image.pixel(x, y));
  }
  p.bytes = save(image, format, quality, progressive);
  p.tolerance = tolerance;
  // 0xFF 0xC2 is the JPEG marker that starts a progressive frame. Without this check a writer that
  // ignored the setting would turn the progressive case into a second baseline one, and it would
  // still pass.
  if (progressive && p.bytes.find("\xFF\xC2") == std::string::npos) {
    ADD_FAILURE() << "the writer made no progressive frame";
  }
  return p;
}

Picture bmp_indexed(QImage::Format format) {
  QImage image(7, 5, format);
  // The colour table has to be set before the pixels, since QImage rejects an index that its table
  // does not cover.
  if (format == QImage::Format_Mono) {
    image.setColorTable({qRgb(10, 20, 30), qRgb(250, 240, 230)});
  } else {
    QVector<QRgb> table;
    for (int i = 0; i < 256; ++i) table.push_back(qRgb(i, 255 - i, (i * 7) & 255));
    image.setColorTable(table);
  }
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      // For indexed formats setPixel takes a table index, not a colour. The largest 8-bit index
      // here is 6 * 31 + 4 * 17 = 254.
      image.setPixel(x, y, format == QImage::Format_Mono ? (x + y) % 2 : (x * 31 + y * 17) % 256);
    }
  }
  return from_qimage(image, "bmp");
}

// Smooth content, so that JPEG's error stays small and a fixed tolerance is fair.
QImage gradient(int w, int h, bool grey) {
  QImage image(w, h, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Both sides must be at least 2, or w - 1 or h - 1 is zero and the division fails. The ramps
      // run from exactly 0 in the first column or row to 255 in the last.
      const int r = x * 255 / (w - 1);
      const int g = y * 255 / (h - 1);
      if (grey) {
        image.scanLine(y)[x] = static_cast<uchar>((r + g) / 2);
      } else {
        image.setPixel(x, y, qRgb(r, g, (r + g) / 2));
      }
    }
  }
  return image;
}

// Made once with an image tool: 16 x 8 CMYK JPEG with an Adobe marker (inverted CMYK),
// the left half red and the right half blue.
const unsigned char kCmykJpeg[] = {
    0xff, 0xd8, 0xff, 0xee, 0x00, 0x0e, 0x41, 0x64, 0x6f, 0x62, 0x65, 0x00, 0x64, 0x00, 0x00, 0x00,
    0x00, 0x02, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01,
    0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x04, 0x03, 0x02, 0x02, 0x02, 0x02, 0x05, 0x04, 0x04, 0x03,
    0x04, 0x06, 0x05, 0x06, 0x06, 0x06, 0x05, 0x06, 0x06, 0x06, 0x07, 0x09, 0x08, 0x06, 0x07, 0x09,
    0x07, 0x06, 0x06, 0x08, 0x0b, 0x08, 0x09, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x06, 0x08, 0x0b, 0x0c,
    0x0b, 0x0a, 0x0c, 0x09, 0x0a, 0x0a, 0x0a, 0xff, 0xdb, 0x00, 0x43, 0x01, 0x02, 0x02, 0x02, 0x02,
    0x02, 0x02, 0x05, 0x03, 0x03, 0x05, 0x0a, 0x07, 0x06, 0x07, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0xff, 0xc0, 0x00, 0x14,
    0x08, 0x00, 0x08, 0x00, 0x10, 0x04, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0x04,
    0x11, 0x00, 0xff, 0xc4, 0x00, 0x16, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x09, 0xff, 0xc4, 0x00, 0x14, 0x10, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xff, 0xc4, 0x00, 0x15, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x0a, 0x08, 0xff, 0xc4, 0x00, 0x14, 0x11, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xda, 0x00,
    0x0e, 0x04, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x04, 0x00, 0x00, 0x3f, 0x00, 0x66, 0x2a, 0xc1,
    0xff, 0x00, 0x6f, 0xe1, 0x78, 0x2a, 0x64, 0xa8, 0x9f, 0xff, 0xd9,
};

Picture cmyk_jpeg() {
  Picture p;
  p.bytes.assign(reinterpret_cast<const char*>(kCmykJpeg), sizeof kCmykJpeg);
  p.width = 16;
  p.height = 8;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) p.expected.push_back(x < 8 ? 0xFFFF0000u : 0xFF0000FFu);
  }
  // Red may come back as low as 231 and the empty channels as high as 24. Taking the inverted inks
  // as plain ones would miss by far more, so the wider tolerance does not hide that mistake.
  p.tolerance = 24;
  return p;
}

// The entries have no alpha; gif_picture adds it. gif_frame takes its indices modulo 8, so the two
// must change together.
const std::vector<uint32_t> kGifPalette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF,
                                           0xFFFF00, 0x00FFFF, 0xFF00FF, 0x808080};

// The seed shifts every index by the same amount, so two frames of one size whose seeds differ
// modulo 8 differ in every pixel. The i / w term shifts each row by one more, so rows in the wrong
// order show up.
GifFrame gif_frame(uint16_t w, uint16_t h, uint8_t seed) {
  GifFrame f;
  f.width = w;
  f.height = h;
  for (int i = 0; i < w * h; ++i)
    f.indices.push_back(static_cast<uint8_t>((i * 3 + seed + i / w) % 8));
  return f;
}

// Only the first frame supplies the size and the expected pixels; the frames in `more` are written
// after it and must leave no trace in the result.
Picture gif_picture(const GifFrame& first, std::vector<GifFrame> more = {}) {
  Picture p;
  p.width = first.width;
  p.height = first.height;
  for (uint8_t index : first.indices) {
    // A transparent pixel keeps its palette colour, with alpha 0.
    const uint32_t alpha = static_cast<int>(index) == first.transparent ? 0 : 0xFF000000u;
    p.expected.push_back(alpha | kGifPalette[index]);
  }
  more.insert(more.begin(), first);
  p.bytes = gif_bytes(first.width, first.height, kGifPalette, more);
  return p;
}

// Index 2 does occur in this frame: pixel 3 is (9 + 1 + 0) % 8 = 2. It must come back as
// 0x0000FF00, the palette's green with alpha 0.
Picture gif_transparent() {
  GifFrame f = gif_frame(6, 4, 1);
  f.transparent = 2;
  return gif_picture(f);
}

Picture gif_interlaced() {
  GifFrame f = gif_frame(5, 11, 4);  // 11 rows touch all four passes
  f.interlaced = true;
  return gif_picture(f);
}

// Seeds 0, 3 and 5 make the three frames differ at every pixel, so showing a later frame, or
// drawing one over the first, cannot pass.
Picture gif_animated() {
  return gif_picture(gif_frame(6, 5, 0), {gif_frame(6, 5, 3), gif_frame(6, 5, 5)});
}

// To add a case, add a row. The name becomes both the test's name and its file's name, so it must
// be unique and use only letters, digits and underscores, as GoogleTest requires.
const GoodCase kGoodCases[] = {
    {"png_rgba_straight_alpha", png_rgba_straight_alpha},
    {"png_palette_1bit_odd_width", [] { return png_palette(1, 9, 2); }},
    {"png_palette_4bit_trns", [] { return png_palette(4, 5, 3); }},
    {"png_palette_8bit", [] { return png_palette(8, 20, 13); }},
    {"png_grey_2bit", [] { return png_grey(2, 7, 3); }},
    {"png_grey_8bit", [] { return png_grey(8, 6, 5); }},
    {"png_grey_16bit", [] { return png_grey(16, 6, 5); }},
    {"png_grey_alpha", png_grey_alpha},
    {"png_rgb_16bit", [] { return png_16bit(kRgb); }},
    {"png_rgba_16bit", [] { return png_16bit(kRgba); }},
    {"png_interlaced_rgb", [] { return png_interlaced_rgb(13, 11); }},
    {"png_interlaced_palette_2bit", [] { return png_palette(2, 10, 9, true); }},
    {"png_interlaced_1x1", [] { return png_interlaced_rgb(1, 1); }},
    {"png_colour_key_grey", [] { return png_colour_key(kGrey, 8); }},
    {"png_colour_key_rgb", [] { return png_colour_key(kRgb, 8); }},
    {"png_colour_key_grey_16bit", [] { return png_colour_key(kGrey, 16); }},
    {"png_colour_key_rgb_16bit", [] { return png_colour_key(kRgb, 16); }},
    {"png_filters_grey", [] { return png_filtered(kGrey, 8); }},
    {"png_filters_grey_alpha", [] { return png_filtered(kGreyAlpha, 8); }},
    {"png_filters_rgb", [] { return png_filtered(kRgb, 8); }},
    {"png_filters_rgba", [] { return png_filtered(kRgba, 8); }},
    {"png_filters_grey_16bit", [] { return png_filtered(kGrey, 16); }},
    {"png_filters_rgb_16bit", [] { return png_filtered(kRgb, 16); }},
    {"png_filters_rgba_16bit", [] { return png_filtered(kRgba, 16); }},
    // 16-bit rows are narrowed one at a time; interlaced ones arrive pass by pass.
    {"png_interlaced_rgba_16bit", [] { return png_interlaced_rgba_16bit(11, 10); }},
    {"pam_grayscale", [] { return pam("GRAYSCALE", 1, 255, 7, 5); }},
    {"pam_rgb", [] { return pam("RGB", 3, 255, 6, 4, true); }},
    {"pam_rgb_alpha", [] { return pam("RGB_ALPHA", 4, 255, 5, 3); }},
    {"pam_grayscale_alpha", [] { return pam("GRAYSCALE_ALPHA", 2, 255, 4, 4); }},
    {"pam_rgb_maxval_1000", [] { return pam("RGB", 3, 1000, 5, 2); }},
    {"pam_grey_maxval_15", [] { return pam("GRAYSCALE", 1, 15, 3, 3); }},
    {"pam_no_tupltype", [] { return pam(nullptr, 4, 255, 3, 2); }},
    {"pam_blackandwhite", [] { return pam("BLACKANDWHITE", 1, 1, 9, 2); }},
    {"pgm_binary", [] { return from_qimage(gradient(9, 6, true), "pgm"); }},
    {"ppm_binary", [] { return from_qimage(gradient(9, 6, false), "ppm"); }},
    {"png_1x1", [] { return png_grey(8, 1, 1); }},
    {"bmp_24_bottom_up", [] { return bmp24(false); }},
    {"bmp_24_top_down", [] { return bmp24(true); }},
    {"bmp_8bit_palette", [] { return bmp_indexed(QImage::Format_Indexed8); }},
    {"bmp_1bit", [] { return bmp_indexed(QImage::Format_Mono); }},
    {"bmp_1x1", [] { return from_qimage(QImage(1, 1, QImage::Format_RGB32), "bmp"); }},
    {"gif_palette", [] { return gif_picture(gif_frame(6, 4, 0)); }},
    {"gif_transparent_index", gif_transparent},
    {"gif_interlaced", gif_interlaced},
    {"gif_animated_first_frame", gif_animated},
    {"gif_1x1", [] { return gif_picture(gif_frame(1, 1, 6)); }},
    {"jpeg_baseline", [] { return from_qimage(gradient(40, 24, false), "jpeg", 12, 95); }},
    {"jpeg_progressive", [] { return from_qimage(gradient(40, 24, false), "jpeg", 12, 95, true); }},
    {"jpeg_grey", [] { return from_qimage(gradient(33, 17, true), "jpeg", 12, 95); }},
    {"jpeg_cmyk", cmyk_jpeg},
    {"jpeg_1x1",
     [] {
       // One flat colour, because gradient() divides by the width less one and cannot make a
       // picture this small.
       QImage one(1, 1, QImage::Format_RGB32);
       one.fill(qRgb(200, 120, 40));
       return from_qimage(one, "jpeg", 12, 95);
     }},
};

class ImageGoodFiles : public ImageTest, public ::testing::WithParamInterface<GoodCase> {};

// The largest difference over the four bytes, alpha included: 0xFF102030 against 0xFF0E2035 gives
// 5. The casts to int come before the subtraction because an unsigned difference would wrap round
// instead of going negative.
int channel_error(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 255) -
                                     static_cast<int>((b >> shift) & 255)));
  }
  return worst;
}

TEST_P(ImageGoodFiles, GivesEveryPixel) {
  const Picture pic = GetParam().make();
  ASSERT_EQ(pic.expected.size(), static_cast<size_t>(pic.width) * pic.height);
  const Loaded got = load_all(dir_.write(std::string(GetParam().name) + ".img", pic.bytes));
  // These checks end the test at once: the loop below indexes got.pixels by the expected count,
  // which makes sense only for a successful load of the right size.
  ASSERT_EQ(got.status, Gdiplus::Ok);
  ASSERT_EQ(got.width, pic.width);
  ASSERT_EQ(got.height, pic.height);
  int mismatches = 0;
  // Stops after five bad pixels, so a wholly wrong picture does not flood the log.
  for (size_t i = 0; i < pic.expected.size() && mismatches < 5; ++i) {
    const uint32_t want = pic.expected[i];
    const uint32_t have = got.pixels[i];
    if (channel_error(want, have) > pic.tolerance) {
      ++mismatches;
      ADD_FAILURE() << "pixel (" << i % pic.width << ", " << i / pic.width << "): want 0x"
                    << std::hex << want << " got 0x" << have;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Image, ImageGoodFiles, ::testing::ValuesIn(kGoodCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- One rule for every sample depth -------------------------------------------------------

// The nearest 8-bit value of v on a scale to maxval, halves up, in exact integers.
uint32_t nearest(uint32_t v, uint32_t maxval) {
  // Equals v * 255 / maxval + 1/2, rounded down, with both sides doubled to avoid a fraction. For
  // v = 1 of maxval 2 the true value is 127.5, and (510 + 2) / 4 gives 128.
  return static_cast<uint32_t>((uint64_t{2} * v * 255 + maxval) / (uint64_t{2} * maxval));
}

// Every value of a small maxval; of a large one, its ends, both sides of every point where
// the 8-bit value changes, and a spread between.
std::vector<uint32_t> sample_values(uint32_t maxval) {
  // The set sorts the values and drops duplicates, which the overlapping ranges below produce.
  std::set<uint32_t> v;
  if (maxval <= 1100) {
    for (uint32_t i = 0; i <= maxval; ++i) v.insert(i);
  } else {
    for (uint32_t k = 0; k < 255; ++k) {
      // The 8-bit value goes from k to k + 1 at (2k + 1) * maxval / 510. For maxval 4095 and k = 0
      // that is 8 after rounding down: 8 still gives 0 and 9 gives 1, and the four values 7 to 10
      // cover both sides. As maxval is above 1100 here, half is at least 2 and half - 1 cannot
      // wrap.
      const uint32_t half = static_cast<uint32_t>((uint64_t{2} * k + 1) * maxval / 510);
      for (uint32_t d : {half - 1, half, half + 1, half + 2}) v.insert(std::min(d, maxval));
    }
    for (uint32_t i = 0; i <= maxval; i += maxval / 97) v.insert(i);
    v.insert(maxval);
  }
  return std::vector<uint32_t>(v.begin(), v.end());
}

std::string netpbm_numbers(const std::vector<uint32_t>& values, int channels) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    for (int c = 0; c < channels; ++c) {
      // Channel c of pixel i takes value i + c, wrapping at the end, so swapped channels show.
      // netpbm_samples, the PNG samples and the expected pixels in the test use the same rule and
      // must stay in step.
      text += std::to_string(values[(i + c) % values.size()]);
      text += (i * channels + c) % 16 == 15 ? '\n' : ' ';
    }
  }
  return text;
}

std::string netpbm_samples(const std::vector<uint32_t>& values, int channels, uint32_t maxval) {
  std::string bytes;
  for (size_t i = 0; i < values.size(); ++i) {
    for (int c = 0; c < channels; ++c) {
      const uint32_t v = values[(i + c) % values.size()];
      // Netpbm uses two bytes a sample, high byte first, as soon as maxval passes 255. The test's
      // 255 and 256 stand on either side of this switch.
      if (maxval > 255) bytes.push_back(static_cast<char>(v >> 8));
      bytes.push_back(static_cast<char>(v & 0xFF));
    }
  }
  return bytes;
}

// A sample of any depth gives the same 8 bits from every container that can hold it: plain
// and raw PGM and PPM, PAM, and PNG at the depths it has (1, 2, 4, 8 and 16 bits, by hand
// and through libspng); and those bits are the nearest ones.
TEST_F(ImageTest, SameSampleSameByteInEveryContainer) {
  for (uint32_t maxval :
       {1u, 2u, 3u, 7u, 15u, 100u, 255u, 256u, 1000u, 4095u, 32767u, 65534u, 65535u}) {
    SCOPED_TRACE("maxval " + std::to_string(maxval));
    const std::vector<uint32_t> v = sample_values(maxval);
    // Every file is a single row with one pixel per sample value, so a pixel's number leads
    // straight back to the value that made it.
    const std::string size = std::to_string(v.size()) + " 1\n" + std::to_string(maxval) + "\n";
    std::vector<std::pair<std::string, std::string>> files = {
        {"P2", "P2\n" + size + netpbm_numbers(v, 1)},
        {"P5", "P5\n" + size + netpbm_samples(v, 1, maxval)},
        {"P3", "P3\n" + size + netpbm_numbers(v, 3)},
        {"P6", "P6\n" + size + netpbm_samples(v, 3, maxval)},
        {"P7", "P7\nWIDTH " + std::to_string(v.size()) + "\nHEIGHT 1\nDEPTH 3\nMAXVAL " +
                   std::to_string(maxval) + "\nTUPLTYPE RGB\nENDHDR\n" +
                   netpbm_samples(v, 3, maxval)}};
    for (int depth : {1, 2, 4, 8, 16}) {
      // A PNG has no maxval of its own, only a depth, so it joins in only where maxval is 2^depth
      // - 1. Maxval 15 adds the 4-bit files; 100 adds none.
      if (maxval != (1u << depth) - 1) continue;
      for (const bool laced : {false, true}) {
        PngLayout png;
        png.width = static_cast<uint32_t>(v.size());
        png.color = kRgb;
        png.bit_depth = depth;
        png.interlaced = laced;
        if (depth < 8) png.color = kGrey;  // colour PNG has no depth below 8
        const int channels = png_channels(png.color);
        for (size_t i = 0; i < v.size(); ++i) {
          for (int c = 0; c < channels; ++c)
            png.samples.push_back(static_cast<uint16_t>(v[(i + c) % v.size()]));
        }
        files.push_back({std::string(laced ? "png_interlaced_" : "png_") + std::to_string(depth),
                         png_bytes(png)});
      }
    }
    for (const auto& [name, bytes] : files) {
      const Loaded got = load_all(dir_.write(name, bytes));
      ASSERT_EQ(got.status, Gdiplus::Ok) << name;
      ASSERT_EQ(got.pixels.size(), v.size()) << name;
      // In grey files all three channels come from v[i]; in the others they come from v[i], v[i +
      // 1] and v[i + 2]. The PNG part mirrors the choice of kGrey for depths below 8 above, and
      // the names are matched as text, so renaming a file affects this line.
      const bool grey = name == "P2" || name == "P5" || (name.rfind("png", 0) == 0 && maxval < 255);
      int wrong = 0;
      for (size_t i = 0; i < v.size() && wrong < 3; ++i) {
        uint32_t want = 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
          // Puts channel 0 at bit 16 (red), 1 at bit 8 (green) and 2 at bit 0 (blue).
          want |= nearest(v[(i + (grey ? 0 : c)) % v.size()], maxval) << (16 - 8 * c);
        }
        if (got.pixels[i] != want) {
          ++wrong;
          ADD_FAILURE() << name << ": sample " << v[i] << " gave 0x" << std::hex << got.pixels[i]
                        << ", not 0x" << want;
        }
      }
    }
  }
}

// PBM's one bit is ink: 1 is black.
TEST_F(ImageTest, BitmapOneIsBlack) {
  const std::vector<Gdiplus::ARGB> want = {0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                           0xFF000000u, 0xFFFFFFFFu, 0xFF000000u,
                                           0xFF000000u, 0xFF000000u, 0xFFFFFFFFu};
  // Nine pixels push the raw form into a second byte: 0x97 is 10010111 for the first eight, and
  // the top bit of the next byte is the ninth, white. That byte is zero, so the string is built
  // with an explicit length; otherwise it would end there. The plain form's digits run together,
  // which PBM allows.
  for (const auto& [name, bytes] :
       {std::pair<std::string, std::string>{"P1", "P1\n# ink\n9 1\n100101110"},
        {"P4", std::string("P4\n9 1\n\x97\x00", 10)}}) {
    const Loaded got = load_all(dir_.write(name, bytes));
    ASSERT_EQ(got.status, Gdiplus::Ok) << name;
    EXPECT_EQ(got.pixels, want) << name;
  }
}

// The same picture in two containers must read identically through the whole road.
TEST_F(ImageTest, InterlacedPngReadsAsPlain) {
  PngLayout s;
  s.width = 17;
  s.height = 9;
  s.color = kRgba;
  s.samples = pattern(17, 9, 4, 255, 2);
  const Loaded plain = load_all(dir_.write("plain.png", png_bytes(s)));
  // Only this flag changes between the two files, so any difference in the pixels comes from the
  // interlaced path. At 17 x 9 the last 8 x 8 Adam7 tile is partial both to the right and at the
  // bottom.
  s.interlaced = true;
  const Loaded laced = load_all(dir_.write("laced.png", png_bytes(s)));
  ASSERT_EQ(plain.status, Gdiplus::Ok);
  ASSERT_EQ(laced.status, Gdiplus::Ok);
  EXPECT_EQ(plain.pixels, laced.pixels);
}

}  // namespace
}  // namespace image_test
