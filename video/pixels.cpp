/*
 * Converts rows between byte samples and 32-bit pixels, one row a call, with no state kept between
 * calls. The reading loops assemble their pixels in GreyPixel, narrowing 16-bit samples first; the
 * writing loops ignore the pixel's top byte. The caller's buffers must hold the whole width.
 */
#include "pixels.h"

namespace video {

namespace {

// v must be at most 255, or its bits run into the next channel.
uint32_t GreyPixel(uint32_t alpha, uint32_t v) {
  return alpha << 24 | v << 16 | v << 8 | v;
}

// Built from single bytes, so the row needs no alignment: bytes 0x12, 0x34 give 0x1234 big-endian,
// 0x3412 little-endian.
uint32_t Sample16(const uint8_t* p, bool bigEndian) {
  return bigEndian ? (uint32_t{p[0]} << 8 | p[1]) : (uint32_t{p[1]} << 8 | p[0]);
}

}  // namespace

void GreyRowToArgb(const uint8_t* row, int width, uint32_t* out) {
  for (int x = 0; x < width; ++x) out[x] = GreyPixel(0xFF, row[x]);
}

void Grey16RowToArgb(const uint8_t* row, int width, bool bigEndian, uint32_t* out) {
  for (int x = 0; x < width; ++x)
    out[x] = GreyPixel(0xFF, Narrow16(Sample16(row + 2 * x, bigEndian)));
}

void GreyAlphaRowToArgb(const uint8_t* row, int width, uint32_t* out) {
  for (int x = 0; x < width; ++x) out[x] = GreyPixel(row[2 * x + 1], row[2 * x]);
}

void GreyAlpha16RowToArgb(const uint8_t* row, int width, bool bigEndian, uint32_t* out) {
  for (int x = 0; x < width; ++x) {
    const uint8_t* p = row + 4 * x;
    out[x] = GreyPixel(Narrow16(Sample16(p + 2, bigEndian)), Narrow16(Sample16(p, bigEndian)));
  }
}

void RowToGrey(const uint32_t* row, int width, uint8_t* out) {
  for (int x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(row[x]);
}

void RowToRgb24(const uint32_t* row, int width, uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    out[3 * x] = static_cast<uint8_t>(row[x] >> 16);
    out[3 * x + 1] = static_cast<uint8_t>(row[x] >> 8);
    out[3 * x + 2] = static_cast<uint8_t>(row[x]);
  }
}

void GreyRowToLimitedLuma(const uint32_t* row, int width, uint8_t* out) {
  // One pass, no branch and no table: the compiler makes vectors of it (a 1080p frame is
  // two million pixels, on the writer's one thread).
  for (int x = 0; x < width; ++x) {
    // Adding 127 rounds to the nearest: 0 gives 16, 128 gives 16 + 110 = 126, 255 gives 16 + 219 =
    // 235.
    const uint32_t grey = row[x] & 0xFF;
    out[x] = static_cast<uint8_t>(16 + (grey * 219 + 127) / 255);
  }
}

}  // namespace video
