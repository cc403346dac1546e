// Writing a bitmap as a PNG file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/bitmap.h"

namespace plx::image {

// The colour type chosen from the content: greyscale when every pixel is opaque grey, RGB
// when every pixel is opaque, RGBA otherwise; 8 bits a sample, but for a picture of only
// black and white pixels, which is 1-bit greyscale when that makes the smaller file.
enum class PngKind { Grey = 0, Rgb = 2, Rgba = 6 };

struct PngFile {
  const uint8_t* bytes = nullptr;  // this thread's, valid until its next encode_png
  size_t size = 0;
};

// The whole PNG file of the bitmap's pixels in *file. False when memory runs out. A large
// picture is packed and deflated on up to `threads` threads, the caller's among them: the
// file's bytes differ from one thread's, its pixels and kind do not, and it is a little
// larger (each band of 64 KiB or more starts without the history before it: a stereogram's
// file by some tens of bytes a band, a smooth picture's by a few percent).
bool encode_png(const BitmapObject& bitmap, PngFile* file, PngKind* kind = nullptr,
                int threads = 1);

}  // namespace plx::image
