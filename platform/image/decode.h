// Turning the bytes of an image file into 32-bit ARGB pixels with Qt's image readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "win32/gdiplus.h"

namespace plx::image {

// The largest picture accepted, by area and by side. Anything larger is refused from its
// header, before its pixels are allocated.
constexpr int64_t kMaxPixels = int64_t{16384} * 16384;
constexpr int kMaxSide = 65536;

// A decoded picture: width x height pixels 0xAARRGGBB (not premultiplied), top row first.
// Immutable once made, so any number of threads may read it.
class DecodedImage {
 public:
  virtual ~DecodedImage() = default;
  int width() const { return width_; }
  int height() const { return height_; }
  // The pixel at (x, y); the caller has checked 0 <= x < width and 0 <= y < height.
  uint32_t pixel(int x, int y) const {
    return rows_[static_cast<ptrdiff_t>(y) * stride_ + x] | opaque_;
  }

 protected:
  // `opaque` is ORed into every pixel: 0xFF000000 for rows stored without alpha.
  DecodedImage(int width, int height, const uint32_t* rows, ptrdiff_t stride, uint32_t opaque)
      : width_(width), height_(height), rows_(rows), stride_(stride), opaque_(opaque) {}

 private:
  int width_;
  int height_;
  const uint32_t* rows_;  // owned by the derived class
  ptrdiff_t stride_;      // in pixels
  uint32_t opaque_;
};

// Whether a declared size fits the bound.
bool size_acceptable(int64_t width, int64_t height);

struct DecodeResult {
  Gdiplus::Status status = Gdiplus::GenericError;
  DWORD error = 0;  // the last error that goes with a failure status, 0 for none
  std::shared_ptr<const DecodedImage> image;  // set exactly when status is Ok
};

// Looks at the first bytes of a file of `file_size` bytes (any amount of its head, possibly
// the whole file) and says whether the whole file is worth reading: Ok when it is of a known
// format and any size it declares is within the bound; UnknownImageFormat for another
// format, OutOfMemory for a size beyond the bound, InvalidParameter for a file too short to
// hold the picture it declares.
Gdiplus::Status screen_header(const std::string& head, uint64_t file_size);

// Decodes a whole file's bytes. The picture of an animated file is its first frame. Pixels
// that a damaged file leaves undecoded come out as zero bits of the reader's format (opaque
// black, or colour 0 of a palette), never as leftover memory.
DecodeResult decode(std::string bytes);

}  // namespace plx::image
