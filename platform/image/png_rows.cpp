/*
 * Turns rows of a bitmap into unfiltered PNG scanlines and tests which smaller form the content
 * allows. The grey writer tests as it copies; the colour writer takes the kind it is given, so
 * all_opaque has to settle RGB against RGBA first. The black and white test and the bit packing
 * read finished grey scanlines, not the bitmap, and packing is right only after that test has
 * held. Output starts at row first, not row 0, so a range of rows can have its own buffer.
 */
#include "image/png_rows.h"

#include <emmintrin.h>

namespace plx::image {

namespace {

// The alpha bits that a 32-bit format's pixels are read with: RGB rows are opaque whatever
// their top byte holds.
uint32_t opaque_mask(PixelFormat format) {
  return format == PixelFormat32bppRGB ? 0xFF000000u : 0;
}

bool is_32bit(PixelFormat format) {
  return format == PixelFormat32bppRGB || format == PixelFormat32bppARGB;
}

// How far a pixel is from opaque grey: 0 when it is.
inline uint32_t off_grey(uint32_t v) {
  const uint32_t g = v & 0xFFu;
  // Spreads the lowest byte over all three colours under full alpha and keeps the differing bits:
  // 0xFF808080 gives 0, 0xFF808180 gives 0x100.
  return v ^ (0xFF000000u | g << 16 | g << 8 | g);
}

// One row of 32-bit pixels as grey samples; the bits in which some pixel is not opaque
// grey. Sixteen pixels at a time: their low bytes, packed, are the samples.
uint32_t grey_row_32(const uint32_t* row, int w, uint32_t mask, uint8_t* o) {
  const __m128i low = _mm_set1_epi32(0xFF);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i forced = _mm_set1_epi32(static_cast<int>(mask));
  __m128i off = _mm_setzero_si128();
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    __m128i g[4];
    for (int k = 0; k < 4; ++k) {
      const __m128i v =
          _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 4 * k)), forced);
      g[k] = _mm_and_si128(v, low);
      const __m128i grey =
          _mm_or_si128(_mm_or_si128(g[k], opaque),
                       _mm_or_si128(_mm_slli_epi32(g[k], 8), _mm_slli_epi32(g[k], 16)));
      off = _mm_or_si128(off, _mm_xor_si128(v, grey));
    }
    // Each sample is at most 255, so the saturating packs keep it exactly.
    const __m128i bytes =
        _mm_packus_epi16(_mm_packs_epi32(g[0], g[1]), _mm_packs_epi32(g[2], g[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), bytes);
  }
  // Folds the four lanes into the lowest, the upper pair onto the lower and then the second onto
  // the first, since only that lane is read out.
  off = _mm_or_si128(off, _mm_srli_si128(off, 8));
  off = _mm_or_si128(off, _mm_srli_si128(off, 4));
  uint32_t bits = static_cast<uint32_t>(_mm_cvtsi128_si32(off));
  for (; x < w; ++x) {
    const uint32_t v = row[x] | mask;
    bits |= off_grey(v);
    o[x] = static_cast<uint8_t>(v);
  }
  return bits;
}

}  // namespace

size_t scanline_bytes(PngKind kind, int width) {
  const size_t channels = kind == PngKind::Grey ? 1 : kind == PngKind::Rgb ? 3 : 4;
  // For width 10: 11 bytes of grey, 31 of RGB, 41 of RGBA.
  return 1 + channels * static_cast<size_t>(width);
}

bool grey_scanlines(const BitmapObject& b, int first, int end, uint8_t* out) {
  const int w = b.width();
  const size_t line = scanline_bytes(PngKind::Grey, w);
  const bool wide = is_32bit(b.format());
  const uint32_t mask = opaque_mask(b.format());
  for (int y = first; y < end; ++y) {
    uint8_t* o = out + line * static_cast<size_t>(y - first);
    *o++ = 0;
    uint32_t off = 0;
    if (wide) {
      off = grey_row_32(reinterpret_cast<const uint32_t*>(b.row(y)), w, mask, o);
    } else {
      for (int x = 0; x < w; ++x) {
        const uint32_t v = b.pixel(x, y);
        off |= off_grey(v);
        o[x] = static_cast<uint8_t>(v);
      }
    }
    if (off != 0) return false;
  }
  return true;
}

void colour_scanlines(const BitmapObject& b, PngKind kind, int first, int end, uint8_t* out) {
  const int w = b.width();
  const size_t channels = kind == PngKind::Rgb ? 3 : 4;
  const size_t line = scanline_bytes(kind, w);
  const bool wide = is_32bit(b.format());
  const uint32_t mask = opaque_mask(b.format());
  for (int y = first; y < end; ++y) {
    uint8_t* o = out + line * static_cast<size_t>(y - first);
    *o++ = 0;
    const uint32_t* row = reinterpret_cast<const uint32_t*>(b.row(y));
    for (int x = 0; x < w; ++x) {
      // Pixels hold alpha in the top byte, then red, green and blue; PNG wants red first and alpha
      // last, so 0x80102030 becomes 10 20 30 80 in hex.
      const uint32_t v = wide ? row[x] | mask : b.pixel(x, y);
      o[0] = static_cast<uint8_t>(v >> 16);
      o[1] = static_cast<uint8_t>(v >> 8);
      o[2] = static_cast<uint8_t>(v);
      if (kind == PngKind::Rgba) o[3] = static_cast<uint8_t>(v >> 24);
      o += channels;
    }
  }
}

bool all_opaque(const BitmapObject& b) {
  // Other formats count as opaque without a look at their pixels.
  if (b.format() != PixelFormat32bppARGB) return true;
  for (int y = 0; y < b.height(); ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(b.row(y));
    // ANDing keeps all eight alpha bits only if every pixel of the row has them: one alpha of 0x7F
    // clears the top bit.
    uint32_t alpha = 0xFF000000u;
    for (int x = 0; x < b.width(); ++x) alpha &= row[x];
    if (alpha != 0xFF000000u) return false;
  }
  return true;
}

bool black_and_white(const uint8_t* raw, size_t line, size_t rows) {
  for (size_t y = 0; y < rows; ++y) {
    const uint8_t* row = raw + line * y + 1;
    uint8_t mid = 0;  // 0 and 255 plus one are 1 and 0 in the bits above the lowest
    for (size_t x = 0; x + 1 < line; ++x) mid |= static_cast<uint8_t>(row[x] + 1) & 0xFE;
    if (mid != 0) return false;
  }
  return true;
}

void pack_bits(const uint8_t* raw, size_t line, size_t rows, uint8_t* bits, size_t bits_line) {
  const size_t w = line - 1;
  for (size_t y = 0; y < rows; ++y) {
    const uint8_t* in = raw + line * y + 1;
    uint8_t* o = bits + bits_line * y;
    *o++ = 0;
    size_t x = 0;
    for (; x + 8 <= w; x += 8) {
      uint8_t byte = 0;
      // The lowest bit tells 0 from 255, and the first pixel ends in the top bit: white, six
      // blacks, white make 0x81.
      for (int k = 0; k < 8; ++k) byte = static_cast<uint8_t>((byte << 1) | (in[x + k] & 1));
      *o++ = byte;
    }
    // A width that is not a multiple of 8 has its last byte filled up with zero bits: ten white
    // pixels end in 0xC0.
    if (x < w) {
      uint8_t byte = 0;
      for (int k = 0; k < 8; ++k)
        byte = static_cast<uint8_t>((byte << 1) | (x + k < w ? in[x + k] & 1 : 0));
      *o++ = byte;
    }
  }
}

}  // namespace plx::image
