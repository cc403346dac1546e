// A bitmap's rows as the PNG writer stores them before deflate: scanlines of filter type 0
// (for noise-like pictures, such as random-dot stereograms, filtering gains nothing and
// costs a pass), one filter byte and then the samples of each row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/bitmap.h"
#include "image/png_encode.h"

namespace plx::image {

// Bytes of one scanline of `width` pixels of `kind` at 8 bits a sample, its filter byte
// included.
size_t scanline_bytes(PngKind kind, int width);

// Rows [first, end) of the bitmap as greyscale scanlines from `out` on, when every pixel of
// them is opaque grey: true then. The test and the copy are one pass, since a stereogram is
// all grey; false leaves `out` partly written.
bool grey_scanlines(const BitmapObject& b, int first, int end, uint8_t* out);

// Rows [first, end) as RGB or RGBA scanlines (`kind`) from `out` on.
void colour_scanlines(const BitmapObject& b, PngKind kind, int first, int end, uint8_t* out);

// Whether every pixel is opaque.
bool all_opaque(const BitmapObject& b);

// Whether greyscale scanlines hold only black (0) and white (255).
bool black_and_white(const uint8_t* raw, size_t line, size_t rows);

// Greyscale scanlines of black and white (`raw`, `line` bytes each) at one bit a pixel (1
// white, the leftmost pixel in the top bit), filter type 0 before each, `bits_line` bytes
// a row.
void pack_bits(const uint8_t* raw, size_t line, size_t rows, uint8_t* bits, size_t bits_line);

}  // namespace plx::image
