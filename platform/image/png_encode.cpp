#include "image/png_encode.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image/memory.h"
#include "image/thread_slot.h"

namespace plx::image {

namespace {

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

libdeflate_compressor* compressor(int level);

// Buffers kept per thread from one picture to the next: fresh pages for a few megabytes cost
// as much as compressing them. Larger ones are given back after each picture.
class Scratch {
 public:
  // `whole`: the buffer is written through, so it is a picture's block; otherwise (the
  // file, whose bound is far above what a stereogram packs into) plain memory, whose pages
  // cost only where written.
  explicit Scratch(bool whole) : whole_(whole) {}
  uint8_t* get(size_t n) {
    if (n > capacity_) {
      bytes_.reset();
      bytes_.reset(static_cast<uint8_t*>(whole_ ? picture_alloc(n) : std::malloc(n)));
      if (!bytes_) throw std::bad_alloc();
      capacity_ = n;
    }
    return bytes_.get();
  }
  void trim() {
    if (capacity_ > kKept) {
      bytes_.reset();
      capacity_ = 0;
    }
  }

 private:
  static constexpr size_t kKept = size_t{32} << 20;
  struct Free {
    void operator()(uint8_t* p) const { picture_free(p); }
  };
  bool whole_;
  std::unique_ptr<uint8_t, Free> bytes_;
  size_t capacity_ = 0;
};

// What a thread keeps from one picture to the next: a compressor of each level used
// (making one costs more than compressing a small picture: its tables are megabytes, fresh
// pages every time), the rows, the file, and their one-bit forms.
struct EncoderState {
  Compressor kept[13];
  Scratch rows{true};
  Scratch file{false};
  Scratch bits{true};
  Scratch bits_file{false};
};

EncoderState* encoder_state() {
  static ThreadSlot<EncoderState> slot;  // made before any use
  return slot.get();
}

// Null when the compressor cannot be had.
libdeflate_compressor* compressor(int level) {
  EncoderState* state = encoder_state();
  if (state == nullptr || level < 0 || level > 12) return nullptr;
  if (!state->kept[level]) state->kept[level].reset(libdeflate_alloc_compressor(level));
  return state->kept[level].get();
}

void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// The alpha bits that a 32-bit format's pixels are read with: RGB rows are opaque whatever
// their top byte holds.
uint32_t opaque_mask(PixelFormat format) {
  return format == PixelFormat32bppRGB ? 0xFF000000u : 0;
}

bool is_32bit(PixelFormat format) {
  return format == PixelFormat32bppRGB || format == PixelFormat32bppARGB;
}

// Rows as greyscale scanlines (filter type 0 before each) when every pixel is opaque grey:
// true then. The test and the copy are one pass, since a stereogram is all grey.
bool fill_grey(const BitmapObject& b, uint8_t* raw) {
  const int w = b.width();
  const size_t line = 1 + static_cast<size_t>(w);
  const bool wide = is_32bit(b.format());
  const uint32_t mask = opaque_mask(b.format());
  for (int y = 0; y < b.height(); ++y) {
    uint8_t* o = raw + line * static_cast<size_t>(y);
    *o++ = 0;
    uint32_t off = 0;
    if (wide) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(b.row(y));
      for (int x = 0; x < w; ++x) {
        const uint32_t v = row[x] | mask;
        off |= v ^ (0xFF000000u | (v & 0xFFu) * 0x010101u);
        o[x] = static_cast<uint8_t>(v);
      }
    } else {
      for (int x = 0; x < w; ++x) {
        const uint32_t v = b.pixel(x, y);
        off |= v ^ (0xFF000000u | (v & 0xFFu) * 0x010101u);
        o[x] = static_cast<uint8_t>(v);
      }
    }
    if (off != 0) return false;
  }
  return true;
}

bool all_opaque(const BitmapObject& b) {
  if (b.format() != PixelFormat32bppARGB) return true;
  for (int y = 0; y < b.height(); ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(b.row(y));
    uint32_t alpha = 0xFF000000u;
    for (int x = 0; x < b.width(); ++x) alpha &= row[x];
    if (alpha != 0xFF000000u) return false;
  }
  return true;
}

// RGB or RGBA scanlines, filter type 0: for noise-like pictures, such as random-dot
// stereograms, filtering gains nothing and costs a pass.
void fill_colour(const BitmapObject& b, PngKind kind, uint8_t* raw) {
  const int w = b.width();
  const size_t channels = kind == PngKind::Rgb ? 3 : 4;
  const size_t line = 1 + channels * static_cast<size_t>(w);
  const bool wide = is_32bit(b.format());
  const uint32_t mask = opaque_mask(b.format());
  for (int y = 0; y < b.height(); ++y) {
    uint8_t* o = raw + line * static_cast<size_t>(y);
    *o++ = 0;
    const uint32_t* row = reinterpret_cast<const uint32_t*>(b.row(y));
    for (int x = 0; x < w; ++x) {
      const uint32_t v = wide ? row[x] | mask : b.pixel(x, y);
      o[0] = static_cast<uint8_t>(v >> 16);
      o[1] = static_cast<uint8_t>(v >> 8);
      o[2] = static_cast<uint8_t>(v);
      if (kind == PngKind::Rgba) o[3] = static_cast<uint8_t>(v >> 24);
      o += channels;
    }
  }
}

// The deflate level, judged from a sample of rows: stored blocks when the rows do not
// compress (a match search over noise costs a hundred times the copy and saves nothing);
// the fastest level when it comes within a few percent of a thorough one; else a thorough
// one, so that the file stays near what zlib's default level would make.
int choose_level(const uint8_t* raw, size_t line, size_t rows) {
  constexpr size_t kBands = 8, kBandRows = 8;
  std::vector<uint8_t> sample;
  if (rows <= kBands * kBandRows) {
    sample.assign(raw, raw + line * rows);
  } else {
    sample.reserve(line * kBands * kBandRows);
    for (size_t band = 0; band < kBands; ++band) {
      const size_t first = (rows - kBandRows) * band / (kBands - 1);
      sample.insert(sample.end(), raw + first * line, raw + (first + kBandRows) * line);
    }
  }
  libdeflate_compressor* fast = compressor(1);
  if (fast == nullptr) return 1;
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(fast, sample.size()));
  const size_t quick =
      libdeflate_deflate_compress(fast, sample.data(), sample.size(), out.data(), out.size());
  if (quick == 0 || quick * 100 >= sample.size() * 97) return 0;
  libdeflate_compressor* thorough = compressor(6);
  if (thorough == nullptr) return 1;
  const size_t better =
      libdeflate_deflate_compress(thorough, sample.data(), sample.size(), out.data(), out.size());
  return better != 0 && quick * 100 > better * 105 ? 6 : 1;
}

// ---- Black and white: one bit a pixel ------------------------------------------------------

// Whether greyscale scanlines (fill_grey's) hold only black (0) and white (255).
bool black_and_white(const uint8_t* raw, size_t line, size_t rows) {
  for (size_t y = 0; y < rows; ++y) {
    const uint8_t* row = raw + line * y + 1;
    uint8_t mid = 0;  // 0 and 255 plus one are 1 and 0 in the bits above the lowest
    for (size_t x = 0; x + 1 < line; ++x) mid |= static_cast<uint8_t>(row[x] + 1) & 0xFE;
    if (mid != 0) return false;
  }
  return true;
}

// The same rows at one bit a pixel (1 white, the leftmost pixel in the top bit), filter
// type 0 before each.
void pack_bits(const uint8_t* raw, size_t line, size_t rows, uint8_t* bits, size_t bits_line) {
  const size_t w = line - 1;
  for (size_t y = 0; y < rows; ++y) {
    const uint8_t* in = raw + line * y + 1;
    uint8_t* o = bits + bits_line * y;
    *o++ = 0;
    size_t x = 0;
    for (; x + 8 <= w; x += 8) {
      uint8_t byte = 0;
      for (int k = 0; k < 8; ++k) byte = static_cast<uint8_t>((byte << 1) | (in[x + k] & 1));
      *o++ = byte;
    }
    if (x < w) {
      uint8_t byte = 0;
      for (int k = 0; k < 8; ++k)
        byte = static_cast<uint8_t>((byte << 1) | (x + k < w ? in[x + k] & 1 : 0));
      *o++ = byte;
    }
  }
}

// ---- The file ------------------------------------------------------------------------------

// Scanlines ready for the deflate stage, and the IHDR fields that describe them.
struct Scanlines {
  const uint8_t* raw;
  size_t line;  // bytes a row, its filter byte included
  size_t rows;
  PngKind kind;
  int depth;  // bits a sample
};

// The whole PNG file of the scanlines, in `into`'s memory.
bool deflate_file(const BitmapObject& b, const Scanlines& s, Scratch* into, PngFile* file) {
  libdeflate_compressor* c = compressor(choose_level(s.raw, s.line, s.rows));
  if (c == nullptr) return false;
  const size_t bound = libdeflate_zlib_compress_bound(c, s.line * s.rows);
  // Signature, IHDR, then IDAT written in place: its data goes straight into the file.
  constexpr size_t kHead = 8 + 25;
  uint8_t* p = into->get(kHead + 8 + bound + 4 + 12);
  file->bytes = p;
  std::memcpy(p, "\x89PNG\r\n\x1a\n", 8);
  put32(p + 8, 13);
  std::memcpy(p + 12, "IHDR", 4);
  put32(p + 16, static_cast<uint32_t>(b.width()));
  put32(p + 20, static_cast<uint32_t>(b.height()));
  p[24] = static_cast<uint8_t>(s.depth);
  p[25] = static_cast<uint8_t>(s.kind);
  p[26] = p[27] = p[28] = 0;  // deflate, adaptive filter method, no interlace
  put32(p + 29, static_cast<uint32_t>(libdeflate_crc32(0, p + 12, 17)));
  uint8_t* idat = p + kHead;
  const size_t packed = libdeflate_zlib_compress(c, s.raw, s.line * s.rows, idat + 8, bound);
  // A PNG chunk holds less than 2^31 bytes; no picture within the size bound comes near.
  if (packed == 0 || packed > 0x7FFFFFFFu) return false;
  put32(idat, static_cast<uint32_t>(packed));
  std::memcpy(idat + 4, "IDAT", 4);
  put32(idat + 8 + packed, static_cast<uint32_t>(libdeflate_crc32(0, idat + 4, 4 + packed)));
  uint8_t* end = idat + 12 + packed;
  put32(end, 0);
  std::memcpy(end + 4, "IEND", 4);
  put32(end + 8, static_cast<uint32_t>(libdeflate_crc32(0, end + 4, 4)));
  file->size = static_cast<size_t>(end + 12 - p);
  return true;
}

// Black-and-white greyscale rows as the smaller of the 8-bit file and the 1-bit one. The
// 1-bit file is made first, and the 8-bit one only when it could be smaller: deflate packs
// at most 1032 bytes into one, so the 8-bit file has at least a 1032th of its rows' bytes.
bool encode_black_and_white(const BitmapObject& b, const Scanlines& grey, EncoderState* state,
                            PngFile* file) {
  Scanlines bits = grey;
  bits.depth = 1;
  bits.line = 1 + (grey.line - 1 + 7) / 8;
  uint8_t* packed = state->bits.get(bits.line * bits.rows);
  pack_bits(grey.raw, grey.line, grey.rows, packed, bits.line);
  bits.raw = packed;
  if (!deflate_file(b, bits, &state->bits_file, file)) return false;
  if (file->size <= grey.line * grey.rows / 1032) return true;
  PngFile eight;
  if (!deflate_file(b, grey, &state->file, &eight)) return false;
  if (eight.size < file->size) *file = eight;
  return true;
}

}  // namespace

bool encode_png(const BitmapObject& b, PngFile* file, PngKind* kind_out) {
  try {
    EncoderState* state = encoder_state();
    if (state == nullptr) return false;
    const size_t rows = static_cast<size_t>(b.height());
    state->rows.trim();
    state->file.trim();
    state->bits.trim();
    state->bits_file.trim();
    PngKind kind = PngKind::Grey;
    size_t line = 1 + static_cast<size_t>(b.width());
    uint8_t* raw = state->rows.get(line * rows);
    if (!fill_grey(b, raw)) {
      kind = all_opaque(b) ? PngKind::Rgb : PngKind::Rgba;
      line = 1 + (kind == PngKind::Rgb ? 3 : 4) * static_cast<size_t>(b.width());
      raw = state->rows.get(line * rows);
      fill_colour(b, kind, raw);
    }
    if (kind_out != nullptr) *kind_out = kind;
    const Scanlines scanlines{raw, line, rows, kind, 8};
    if (kind == PngKind::Grey && black_and_white(raw, line, rows)) {
      return encode_black_and_white(b, scanlines, state, file);
    }
    return deflate_file(b, scanlines, &state->file, file);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace plx::image
