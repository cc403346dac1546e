// Turning the bytes of an image file into 32-bit ARGB pixels: PNG by hand or with libspng,
// Netpbm and PAM by hand, the other formats with Qt's image readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "win32/gdiplus.h"

namespace plx::image {

// The largest picture accepted, by area and by side. Anything larger is refused from its
// header, before its pixels are allocated. The area is chosen so that decoding one at the
// bound stays within a quarter of a GiB for its pixels and about a second of work.
constexpr int64_t kMaxPixels = Gdiplus::kMaxDecodedPixels;
constexpr int kMaxSide = 65536;

// A decoded picture: width x height pixels 0xAARRGGBB (not premultiplied), top row first,
// in memory that `storage` keeps alive.
class DecodedImage {
 public:
  DecodedImage(int width, int height, uint32_t* rows, ptrdiff_t stride,
               std::shared_ptr<void> storage)
      : width_(width),
        height_(height),
        rows_(rows),
        stride_(stride),
        storage_(std::move(storage)) {}
  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t* rows() const { return rows_; }
  ptrdiff_t stride() const { return stride_; }  // in pixels
  // The pixel at (x, y); the caller has checked 0 <= x < width and 0 <= y < height.
  uint32_t pixel(int x, int y) const { return rows_[static_cast<ptrdiff_t>(y) * stride_ + x]; }
  const std::shared_ptr<void>& storage() const { return storage_; }

 private:
  int width_;
  int height_;
  uint32_t* rows_;
  ptrdiff_t stride_;
  std::shared_ptr<void> storage_;
};

// Whether a declared size fits the bound.
bool size_acceptable(int64_t width, int64_t height);

struct DecodeResult {
  Gdiplus::Status status = Gdiplus::GenericError;
  DWORD error = 0;  // the last error that goes with a failure status, 0 for none
  std::shared_ptr<DecodedImage> image;  // set exactly when status is Ok
};

// Looks at the first bytes of a file of `file_size` bytes (any amount of its head, possibly
// the whole file) and says whether the whole file is worth reading: Ok when it is of a known
// format and any size it declares is within the bound; UnknownImageFormat for another
// format, ValueOverflow for a size beyond the bound, InvalidParameter for a file too short
// to hold the picture it declares; OutOfMemory when the memory to judge it cannot be had.
// *area, when given, receives the declared area in pixels, or -1 when the head does not say.
Gdiplus::Status screen_header(std::string_view head, uint64_t file_size, int64_t* area = nullptr);

// Decodes a whole file's bytes, which it may overwrite. The picture of an animated file is
// its first frame. A file whose picture data ends before its header says it should is
// InvalidParameter, in every format. Pixels that a file leaves undecoded (a run-length BMP's
// skipped ones) come out as zero bits of the reader's format (opaque black, or colour 0 of
// a palette), never as leftover memory. Memory running short is OutOfMemory, never an
// exception. A large greyscale or RGB PNG is widened to ARGB on up to `threads` threads.
DecodeResult decode(std::string bytes, int threads = 1);

// For the readers: memory for a width x height ARGB picture, untouched until written, or
// null when it cannot be had; a failure; a success.
std::shared_ptr<DecodedImage> argb_picture(int width, int height);
DecodeResult decode_failure(Gdiplus::Status status, DWORD error = 0);
DecodeResult decoded(std::shared_ptr<DecodedImage> image);

}  // namespace plx::image
