/*
 * Builds PNG, GIF and BMP files in strings, field by field, without an image codec or a real
 * compressor. Small helpers append integers in the byte order of each format, and the builders
 * stack headers and pixel data on top of them. PNG samples become scanlines, then a zlib stream of
 * stored blocks, then chunks with checksums; GIF indices become LZW codes that are all literals.
 * The header-only builders stop before any pixel data. TempDir puts such bytes on disk for code
 * that reads files.
 */
#include "corpus.h"

#include <algorithm>
#include <cstdlib>

#include <QString>
#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>

namespace image_test {

namespace {

void put_be32(std::string* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(v >> shift));
}
void put_le16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put_le32(std::string* out, uint32_t v) {
  put_le16(out, v & 0xFFFF);
  put_le16(out, v >> 16);
}

// The table holds the effect of eight shift steps for each byte value and is filled on the first
// call. The register starts as all ones and is inverted at the end, as PNG requires; "IEND" alone
// gives 0xAE426082.
uint32_t crc32(const std::string& bytes) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    ready = true;
  }
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// The length counts the data only, while the CRC covers the type and the data. An empty chunk such
// as IEND thus takes 12 bytes.
void put_chunk(std::string* out, const char* type, const std::string& data) {
  put_be32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out->append(body);
  put_be32(out, crc32(body));
}

std::string ihdr(uint32_t w, uint32_t h, int depth, int color, bool interlaced) {
  std::string d;
  put_be32(&d, w);
  put_be32(&d, h);
  d.push_back(static_cast<char>(depth));
  d.push_back(static_cast<char>(color));
  d.push_back(0);  // deflate
  d.push_back(0);  // adaptive filtering
  d.push_back(interlaced ? 1 : 0);
  return d;
}

// A stored block holds at most 65535 bytes, so 70000 bytes become blocks of 65535 and 4465, the
// last one flagged. Each has a 5-byte header: the flag, the length and its complement. The loop
// tests at the end so that empty input still gets its one final block. An Adler-32 of the raw
// bytes closes the stream.
std::string zlib_stored(const std::string& raw) {
  std::string z = "\x78\x01";
  size_t pos = 0;
  do {
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    const bool last = pos + n == raw.size();
    z.push_back(last ? 1 : 0);
    put_le16(&z, static_cast<uint32_t>(n));
    put_le16(&z, static_cast<uint32_t>(~n & 0xFFFF));
    z.append(raw, pos, n);
    pos += n;
  } while (pos < raw.size());
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put_be32(&z, (b << 16) | a);
  return z;
}

// One filtered (filter type 0) scanline of the pixels at columns x0, x0 + dx, ... of row y.
void append_scanline(std::string* raw, const PngLayout& s, uint32_t y, uint32_t x0, uint32_t dx) {
  const int ch = png_channels(s.color);
  raw->push_back(0);
  uint32_t acc = 0;
  int bits = 0;
  for (uint32_t x = x0; x < s.width; x += dx) {
    for (int c = 0; c < ch; ++c) {
      const uint16_t v = s.samples[(static_cast<size_t>(y) * s.width + x) * ch + c];
      if (s.bit_depth == 16) {
        raw->push_back(static_cast<char>(v >> 8));
        raw->push_back(static_cast<char>(v & 0xFF));
      } else if (s.bit_depth == 8) {
        raw->push_back(static_cast<char>(v));
      } else {
        // The leftmost pixel lands in the highest bits. Depths 1, 2 and 4 divide 8, so `bits` hits
        // 8 exactly; a sample wider than the depth would spill into its neighbours.
        acc = (acc << s.bit_depth) | v;
        bits += s.bit_depth;
        if (bits == 8) {
          raw->push_back(static_cast<char>(acc));
          acc = 0;
          bits = 0;
        }
      }
    }
  }
  // The rest of a row is moved to the top of its last byte: nine 2-bit pixels leave one over, and
  // an index of 2 becomes 0x80.
  if (bits > 0) raw->push_back(static_cast<char>(acc << (8 - bits)));
}

}  // namespace

int png_channels(PngColor color) {
  switch (color) {
    case kGrey:
    case kPalette:
      return 1;
    case kGreyAlpha:
      return 2;
    case kRgb:
      return 3;
    case kRgba:
      return 4;
  }
  return 1;
}

std::string png_bytes(const PngLayout& s) {
  if (s.samples.size() != static_cast<size_t>(s.width) * s.height * png_channels(s.color)) {
    throw std::invalid_argument("png_bytes: wrong number of samples");
  }
  std::string out = "\x89PNG\r\n\x1a\n";
  put_chunk(&out, "IHDR", ihdr(s.width, s.height, s.bit_depth, s.color, s.interlaced));
  if (s.color == kPalette) {
    std::string plte, trns;
    bool any_alpha = false;
    for (uint32_t argb : s.palette) {
      plte.push_back(static_cast<char>(argb >> 16));
      plte.push_back(static_cast<char>(argb >> 8));
      plte.push_back(static_cast<char>(argb));
      trns.push_back(static_cast<char>(argb >> 24));
      any_alpha = any_alpha || (argb >> 24) != 0xFF;
    }
    put_chunk(&out, "PLTE", plte);
    // One alpha for each palette entry, and PNG wants it after PLTE and before IDAT.
    if (any_alpha) put_chunk(&out, "tRNS", trns);
  }
  if (!s.colour_key.empty()) {
    std::string key;
    for (uint16_t v : s.colour_key) {
      key.push_back(static_cast<char>(v >> 8));
      key.push_back(static_cast<char>(v & 0xFF));
    }
    put_chunk(&out, "tRNS", key);
  }
  std::string raw;
  if (!s.interlaced) {
    // Filters work on bytes, with the distance to the pixel on the left rounded up to 1: 8 for
    // 16-bit RGBA, 1 for 1-bit grey.
    const size_t bpp = std::max(1, png_channels(s.color) * s.bit_depth / 8);
    std::string prev;
    for (uint32_t y = 0; y < s.height; ++y) {
      std::string line;
      append_scanline(&line, s, y, 0, 1);
      const std::string plain = line.substr(1);
      if (prev.empty()) prev.assign(plain.size(), '\0');
      // The list repeats down the image: {1, 4} gives Sub to even rows and Paeth to odd ones.
      const int filter = s.filters.empty() ? 0 : s.filters[y % s.filters.size()];
      line[0] = static_cast<char>(filter);
      for (size_t i = 0; i < plain.size(); ++i) {
        const int a = i >= bpp ? uint8_t(plain[i - bpp]) : 0, b = uint8_t(prev[i]);
        const int c = i >= bpp ? uint8_t(prev[i - bpp]) : 0;
        int pred = 0;
        if (filter == 1) pred = a;
        if (filter == 2) pred = b;
        if (filter == 3) pred = (a + b) / 2;
        if (filter == 4) {
          // Paeth picks the neighbour nearest to a + b - c, with ties going to a, then b. For a =
          // 10, b = 20, c = 10 the target is 20, so b is taken.
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }
        line[1 + i] = static_cast<char>(uint8_t(plain[i]) - pred);
      }
      // Predictions use the unfiltered bytes, which are what a decoder has rebuilt by then.
      prev = plain;
      raw += line;
    }
  } else {
    // Each pass is first column, first row, column step, row step. At 9 by 7 the first pass is one
    // row with columns 0 and 8; a picture 4 wide has no second pass, not even a filter byte.
    static const uint32_t kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& p : kPass) {
      if (p[0] >= s.width || p[1] >= s.height) continue;  // an empty pass has no rows
      for (uint32_t y = p[1]; y < s.height; y += p[3]) append_scanline(&raw, s, y, p[0], p[2]);
    }
  }
  const std::string stream = zlib_stored(raw);
  // The stream is never empty, even for no pixels, so the step is never 0 and the loop ends.
  const size_t piece = s.idat_size == 0 ? stream.size() : s.idat_size;
  for (size_t at = 0; at < stream.size(); at += piece) put_chunk(&out, "IDAT", stream.substr(at, piece));
  put_chunk(&out, "IEND", "");
  return out;
}

std::string png_header_of(uint32_t width, uint32_t height, int bit_depth, PngColor color,
                          bool interlaced) {
  std::string out = "\x89PNG\r\n\x1a\n";
  put_chunk(&out, "IHDR", ihdr(width, height, bit_depth, color, interlaced));
  return out;
}

std::string png_header_only(uint32_t width, uint32_t height) {
  std::string out = "\x89PNG\r\n\x1a\n";
  put_chunk(&out, "IHDR", ihdr(width, height, 8, kRgb, false));
  return out;
}

std::string gif_bytes(uint16_t screen_width, uint16_t screen_height,
                      const std::vector<uint32_t>& palette, const std::vector<GifFrame>& frames) {
  // The table size must be a power of two from 2 to 256. Three colours take 2 bits, so four
  // entries, the last one padded with black.
  int table_bits = 1;
  while ((1u << table_bits) < palette.size()) ++table_bits;
  const size_t table_size = size_t{1} << table_bits;
  std::string out = "GIF89a";
  put_le16(&out, screen_width);
  put_le16(&out, screen_height);
  out.push_back(static_cast<char>(0x80 | 0x70 | (table_bits - 1)));
  out.push_back(0);  // background colour index
  out.push_back(0);  // no aspect ratio
  for (size_t i = 0; i < table_size; ++i) {
    const uint32_t rgb = i < palette.size() ? palette[i] : 0;
    out.push_back(static_cast<char>(rgb >> 16));
    out.push_back(static_cast<char>(rgb >> 8));
    out.push_back(static_cast<char>(rgb));
  }
  for (const GifFrame& f : frames) {
    // Graphic control: delay, transparency, disposal "leave in place".
    out += "\x21\xF9\x04";
    out.push_back(static_cast<char>((1 << 2) | (f.transparent >= 0 ? 1 : 0)));
    put_le16(&out, f.delay_cs);
    out.push_back(static_cast<char>(f.transparent >= 0 ? f.transparent : 0));
    out.push_back(0);
    out.push_back(0x2C);
    put_le16(&out, f.left);
    put_le16(&out, f.top);
    put_le16(&out, f.width);
    put_le16(&out, f.height);
    out.push_back(static_cast<char>(f.interlaced ? 0x40 : 0));

    std::vector<uint8_t> order;
    if (!f.interlaced) {
      order = f.indices;
    } else {
      static const int kStart[4] = {0, 4, 2, 1};
      static const int kStep[4] = {8, 8, 4, 2};
      // A frame 3 rows high is stored in the order 0, 2, 1.
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < f.height; y += kStep[pass]) {
          order.insert(order.end(), f.indices.begin() + y * f.width,
                       f.indices.begin() + (y + 1) * f.width);
        }
      }
    }
    // LZW with a clear code often enough that the code width never grows: every code is a
    // literal palette index.
    const int min_code = std::max(2, table_bits);
    const uint32_t clear = 1u << min_code;
    const int width = min_code + 1;
    // A decoder adds an entry for each code after the first since a clear, and widens its codes
    // when the table fills up. Clearing after clear - 3 literals stays below that: with 2-bit
    // indices every literal is followed by a clear, and with 3-bit ones every five are.
    const int max_additions = std::max(0, static_cast<int>(clear) - 4);
    std::string data;
    uint32_t acc = 0;
    int nbits = 0;
    auto put_code = [&](uint32_t code) {
      // GIF packs codes from the lowest bit up, the opposite of PNG's samples.
      acc |= code << nbits;
      nbits += width;
      while (nbits >= 8) {
        data.push_back(static_cast<char>(acc & 0xFF));
        acc >>= 8;
        nbits -= 8;
      }
    };
    put_code(clear);
    int since_clear = 0;
    for (uint8_t index : order) {
      if (since_clear > max_additions) {
        put_code(clear);
        since_clear = 0;
      }
      // The index must be below `clear`, or it would read as a clear or end code.
      put_code(index);
      ++since_clear;
    }
    put_code(clear + 1);
    if (nbits > 0) data.push_back(static_cast<char>(acc & 0xFF));
    out.push_back(static_cast<char>(min_code));
    for (size_t pos = 0; pos < data.size(); pos += 255) {
      const size_t n = std::min<size_t>(255, data.size() - pos);
      out.push_back(static_cast<char>(n));
      out.append(data, pos, n);
    }
    out.push_back(0);
  }
  out.push_back(0x3B);
  return out;
}

namespace {
// The pixel data starts at 54, right after the 14-byte and 40-byte headers, as 24-bit files need
// no palette.
std::string bmp_headers(int32_t width, int32_t height, uint32_t data_size) {
  std::string out = "BM";
  put_le32(&out, 54 + data_size);
  put_le32(&out, 0);
  put_le32(&out, 54);
  put_le32(&out, 40);
  put_le32(&out, static_cast<uint32_t>(width));
  put_le32(&out, static_cast<uint32_t>(height));
  put_le16(&out, 1);
  put_le16(&out, 24);
  put_le32(&out, 0);  // uncompressed
  put_le32(&out, data_size);
  put_le32(&out, 2835);
  put_le32(&out, 2835);
  put_le32(&out, 0);
  put_le32(&out, 0);
  return out;
}
}  // namespace

std::string bmp24_bytes(int width, int height, const std::vector<uint32_t>& pixels, bool top_down) {
  // Rows are padded to a multiple of 4 bytes: 3 pixels take 9 bytes and are stored as 12.
  const int stride = (width * 3 + 3) & ~3;
  std::string out =
      bmp_headers(width, top_down ? -height : height, static_cast<uint32_t>(stride * height));
  for (int row = 0; row < height; ++row) {
    const int y = top_down ? row : height - 1 - row;
    std::string line;
    for (int x = 0; x < width; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      line.push_back(static_cast<char>(p));
      line.push_back(static_cast<char>(p >> 8));
      line.push_back(static_cast<char>(p >> 16));
    }
    line.resize(stride, '\0');
    out += line;
  }
  return out;
}

std::string bmp_header_only(int32_t width, int32_t height) {
  return bmp_headers(width, height, 0);
}

TempDir::TempDir() {
  static std::atomic<int> serial{0};
  std::random_device rd;
  for (;;) {
    path_ = std::filesystem::temp_directory_path() /
            ("plx-image-test-" + std::to_string(rd()) + "-" + std::to_string(serial++));
    // create_directory returns false when the name is taken, so the loop tries another; other
    // errors throw. The counter keeps names apart within the process.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& bytes) const {
  const std::filesystem::path p = path_ / name;
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // This also catches a failed open, since such a stream stays failed through write().
  if (!out) throw std::runtime_error("cannot write " + p.string());
  return p;
}

std::wstring wide(const std::filesystem::path& path) {
  return QString::fromUtf8(path.string().c_str()).toStdWString();
}

}  // namespace image_test
