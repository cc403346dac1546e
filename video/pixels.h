// The pixel loops that must be exact, written out rather than left to libswscale (whose
// rounding of 16-bit grey differs from the image layer's, and whose grey is not always
// full range): rows of decoded grey into 0xAARRGGBB, and rows of the renderer's
// 0x00RRGGBB pixels into the encoders' lossless formats.
#pragma once

#include <cstdint>

namespace video {

// The 16-bit PNG's narrowing to eight bits: the nearest value.
constexpr uint8_t Narrow16(uint32_t v) {
  return static_cast<uint8_t>((v * 255 + 32767) / 65535);
}

// One row of `width` decoded samples into opaque grey (or grey with alpha) pixels
// 0xAARRGGBB. The 16-bit forms read each sample in the given byte order.
void GreyRowToArgb(const uint8_t* row, int width, uint32_t* out);
void Grey16RowToArgb(const uint8_t* row, int width, bool bigEndian, uint32_t* out);
void GreyAlphaRowToArgb(const uint8_t* row, int width, uint32_t* out);
void GreyAlpha16RowToArgb(const uint8_t* row, int width, bool bigEndian, uint32_t* out);

// One row of the renderer's pixels 0x00RRGGBB: grey ones as their one sample (blue, equal
// to the others), colour ones as R, G, B bytes.
void RowToGrey(const uint32_t* row, int width, uint8_t* out);
void RowToRgb24(const uint32_t* row, int width, uint8_t* out);
// One row of grey pixels (as RowToGrey reads them) as the limited-range luma of the video
// formats (16..235), for 4:2:0 video whose chroma is then the neutral 128.
void GreyRowToLimitedLuma(const uint32_t* row, int width, uint8_t* out);

}  // namespace video
