// The object behind a GpBitmap handle: pixels of one format over memory the bitmap owns or
// the caller lent, and the state of its one lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "win32/gdiplus.h"

namespace plx::image {

// The formats a bitmap can hold its pixels in.
bool storable_format(PixelFormat format);
// The formats LockBits can present pixels in.
bool lockable_format(PixelFormat format);
// Bytes of a row of `width` pixels of a storable or lockable format, padded to 4.
int64_t row_bytes(PixelFormat format, int64_t width);

// One pixel of `format` at `p` as 0xAARRGGBB, not premultiplied.
uint32_t read_argb(PixelFormat format, const uint8_t* p);
// Stores 0xAARRGGBB at `p` in `format` (alpha dropped for the RGB formats).
void write_argb(PixelFormat format, uint8_t* p, uint32_t argb);

class BitmapObject {
 public:
  // Pixels at `row0` with `stride` bytes from a row to the next; `storage` keeps them alive
  // (null for the caller's memory).
  BitmapObject(int width, int height, PixelFormat format, uint8_t* row0, ptrdiff_t stride,
               std::shared_ptr<void> storage)
      : width_(width),
        height_(height),
        format_(format),
        row0_(row0),
        stride_(stride),
        storage_(std::move(storage)) {}

  int width() const { return width_; }
  int height() const { return height_; }
  PixelFormat format() const { return format_; }
  ptrdiff_t stride() const { return stride_; }
  uint8_t* row(int y) const { return row0_ + static_cast<ptrdiff_t>(y) * stride_; }
  uint32_t pixel(int x, int y) const {
    return read_argb(format_, row(y) + static_cast<ptrdiff_t>(x) * (Gdiplus::GetPixelFormatSize(format_) / 8));
  }
  bool locked() const { return locked_.load(std::memory_order_acquire); }

  Gdiplus::Status lock(const Gdiplus::GpRect* rect, UINT flags, PixelFormat format,
                       Gdiplus::BitmapData* data);
  Gdiplus::Status unlock(Gdiplus::BitmapData* data);

 private:
  struct Lock {
    Gdiplus::Rect rect;
    UINT flags = 0;
    PixelFormat format = 0;
    uint8_t* scan0 = nullptr;  // where the caller sees the pixels
    ptrdiff_t stride = 0;
    bool direct = false;  // scan0 points into the bitmap itself
    std::unique_ptr<uint8_t[]> copy;
  };

  const int width_;
  const int height_;
  const PixelFormat format_;
  uint8_t* const row0_;
  const ptrdiff_t stride_;
  const std::shared_ptr<void> storage_;
  std::mutex mutex_;  // guards lock_ and the transitions of locked_
  std::atomic<bool> locked_{false};
  Lock lock_;
};

}  // namespace plx::image
