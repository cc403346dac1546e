// The pixel buffers the renderer passes between reading, drawing and writing. Both use the
// engine's layout: width x height values 0x00RRGGBB, rows bottom-up (row 0 is the picture's
// bottom row), stride exactly the width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "win32/gdiplus.h"
#include "win32/types.h"

namespace render {

// Pixels left unset when made: every pass writes each of them, so zeroing a picture first
// would only be one more sweep over its memory. Kept for reuse by the next picture. The
// memory is the image layer's (GdipAlloc), which hands out large blocks in huge pages: a
// picture's fresh pages cost more than the work on them otherwise. Throws std::bad_alloc
// when memory is short, as new would.
class PixelBuffer {
 public:
  // The old values are not kept. When the allocation throws, the buffer is unchanged.
  void Resize(size_t n) {
    if (n > capacity_) {
      data_ = Allocate(n);
      capacity_ = n;
    }
    size_ = n;
  }
  // Gives the memory back; the buffer is empty.
  void Release() {
    data_.reset();
    size_ = 0;
    capacity_ = 0;
  }
  size_t capacity() const { return capacity_; }
  // Grows to n, keeping the first values.
  void Grow(size_t n, DWORD fill) {
    if (n > capacity_) {
      Memory more = Allocate(n);
      for (size_t i = 0; i < size_; ++i) more[i] = data_[i];
      data_ = std::move(more);
      capacity_ = n;
    }
    for (size_t i = size_; i < n; ++i) data_[i] = fill;
    size_ = n;
  }
  DWORD* data() { return data_.get(); }
  const DWORD* data() const { return data_.get(); }
  size_t size() const { return size_; }
  DWORD& operator[](size_t i) { return data_[i]; }
  const DWORD& operator[](size_t i) const { return data_[i]; }
  DWORD* begin() { return data_.get(); }
  DWORD* end() { return data_.get() + size_; }

 private:
  struct Free {
    void operator()(DWORD* p) const { GdipFree(p); }
  };
  using Memory = std::unique_ptr<DWORD[], Free>;
  static Memory Allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(DWORD)) throw std::bad_alloc();
    Memory m(static_cast<DWORD*>(GdipAlloc(n * sizeof(DWORD))));
    if (!m) throw std::bad_alloc();
    return m;
  }
  Memory data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Grey depth values g * 0x010101, as the viewer's loader makes them.
struct DepthMap {
  int width = 0;
  int height = 0;
  PixelBuffer pixels;
};

// A stereogram. `colour` false: every pixel is grey (R = G = B), so writers may store one
// channel.
struct Picture {
  int width = 0;
  int height = 0;
  bool colour = false;
  PixelBuffer pixels;
};

// A pattern image: width x height 0xAARRGGBB pixels, row 0 at the top (the image layer's
// order).
struct Pattern {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

}  // namespace render
