// The device-space end of every drawing call: locked pixels, the one row writer that
// applies raster operations, and span sets that shapes are reduced to.
//
// Every primitive takes the same road: map to device pixels, clip to the canvas, return
// early when nothing is left, then hand rows to write_row(). Nothing else writes pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "gdi/objects.h"

namespace plx {
namespace gdi {

struct Canvas {
  uint32_t* px = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;      // in pixels
  bool mono = false;   // values are kept to 0x000000 / 0xFFFFFF
  bool track = false;  // collect the rectangle of bytes that really changed
  RECT changed{0, 0, 0, 0};

  uint32_t* row(int y) const { return px + static_cast<ptrdiff_t>(y) * stride; }
  RECT bounds() const { return RECT{0, 0, width, height}; }
  void mark(int x0, int x1, int y);
};

// What a lock is taken for: reading only, writing, or writing every pixel.
enum class Access { kRead, kWrite, kOverwrite };

// Locks one bitmap's pixels for the lifetime of the object.
class CanvasLock {
 public:
  explicit CanvasLock(const Bitmap& bitmap, Access access = Access::kWrite);
  ~CanvasLock();
  CanvasLock(const CanvasLock&) = delete;
  CanvasLock& operator=(const CanvasLock&) = delete;
  Canvas& canvas() { return canvas_; }

 private:
  DrawTarget* target_;
  Canvas canvas_;
};

// Locks a source and a destination bitmap, in a fixed (address) order so that two
// threads blitting in opposite directions cannot deadlock; one lock when they share
// their pixels.
class CanvasPairLock {
 public:
  // `dst_access` is kWrite, or kOverwrite for a caller that writes every pixel of dst.
  CanvasPairLock(const Bitmap& src, const Bitmap& dst, Access dst_access = Access::kWrite);
  ~CanvasPairLock();
  CanvasPairLock(const CanvasPairLock&) = delete;
  CanvasPairLock& operator=(const CanvasPairLock&) = delete;
  Canvas& src() { return *src_; }
  Canvas& dst() { return dst_; }
  bool same() const { return src_ == &dst_; }
  // Makes the destination read as the source, instead of copying it: both are memory
  // bitmaps of the same size. False when that cannot be done; the caller copies.
  bool share_source();
  // The write generations of the pair under this lock (see DrawTarget::generation): the
  // source's now, the destination's before and now. False when the two share their pixels,
  // when either keeps no generations, or while the reference writer is on.
  bool generations(uint64_t* src_now, uint64_t* dst_before, uint64_t* dst_now) const;

 private:
  DrawTarget* src_target_;
  DrawTarget* dst_target_;
  bool src_first_ = false;
  Canvas dst_;
  Canvas src_own_;
  Canvas* src_;
};

// Ternary raster operation index (bits 16-23 of a ROP code) of a binary ROP2 mode: the
// same function of pattern and destination, whatever the source.
uint8_t rop3_of_rop2(int rop2);
inline bool rop_uses_source(uint8_t f) {
  return ((f >> 2) ^ f) & 0x33;
}
inline bool rop_uses_pattern(uint8_t f) {
  return ((f >> 4) ^ f) & 0x0F;
}

// The reference evaluation of a ternary operation, bit by bit: for every bit position the
// result bit is bit (P << 2 | S << 1 | D) of f. The top byte of the result is 0.
inline uint32_t rop3(uint8_t f, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  if (f & 0x01) r |= ~p & ~s & ~d;
  if (f & 0x02) r |= ~p & ~s & d;
  if (f & 0x04) r |= ~p & s & ~d;
  if (f & 0x08) r |= ~p & s & d;
  if (f & 0x10) r |= p & ~s & ~d;
  if (f & 0x20) r |= p & ~s & d;
  if (f & 0x40) r |= p & s & ~d;
  if (f & 0x80) r |= p & s & d;
  return r & 0x00FFFFFF;
}

// Writes n pixels of row y from column x (already clipped to the canvas): each becomes
// f(pattern, src[i], old) (src null: S = 0), blended by coverage[i] / 255 when coverage is
// given (0 leaves the pixel, 255 writes it; on a monochrome canvas 128 and above write).
void write_row(Canvas& c, int x, int y, int n, const uint32_t* src, uint32_t pattern, uint8_t f,
               const uint8_t* coverage = nullptr);

// write_row for `rows` consecutive rows from y, the source rows `src_stride` pixels
// apart. A plain copy of whole rows between contiguous bitmaps is one block copy; callers
// say whether the source is known to hold clean pixels (top byte 0), as every memory
// bitmap does.
void write_rows(Canvas& c, int x, int y, int n, int rows, const uint32_t* src, int src_stride,
                bool src_clean, uint32_t pattern, uint8_t f);

// Writes n pixels of row y from column x with a keyed copy: each source pixel whose colour
// is `key` (0x00RRGGBB) is left out, every other one is copied. The same as write_row with
// coverage 0 for the key and 255 elsewhere, and operation SRCCOPY.
void write_row_keyed(Canvas& c, int x, int y, int n, const uint32_t* src, uint32_t key);

// Copies n pixels keeping only their colour: the top byte of each copy is 0.
void copy_colour(uint32_t* dst, const uint32_t* src, size_t n);
// copy_colour of one row of a transfer whose rows run against the order of the bitmap's
// memory (a bottom-up DIB), asking the caches meanwhile for the n pixels at `next_src` and
// `next_dst` (either may be null): the row that comes next, which the processor's own
// prefetching, following ascending addresses, would fetch only once it is being copied.
void copy_colour_ahead(uint32_t* dst, const uint32_t* src, size_t n, const uint32_t* next_src,
                       const uint32_t* next_dst);

// Makes write_row use its reference loop for everything, so tests can hold the fast paths
// to it. Process-wide; off by default.
void set_reference_writer(bool on);
bool reference_writer();

// Half-open column intervals per row, for rows [top, top + rows.size()).
struct SpanSet {
  struct Span {
    int x0, x1;
  };
  int top = 0;
  std::vector<std::vector<Span>> rows;

  void reset(int top_row, int bottom_row);  // rows [top_row, bottom_row)
  bool empty() const { return rows.empty(); }
  // Adds [x0, x1) on row y; rows outside the set and empty intervals are ignored.
  void add(int y, int x0, int x1);
  // Sorts and merges every row's intervals.
  void normalize();
};

// The two colours of a shape, with the operation they are drawn with.
struct Paint {
  bool draws = false;
  uint32_t pixel = 0;  // already converted for the canvas (monochrome or not)
};

// Draws a normalized fill set and pen set (pen pixels win where both cover a pixel) on a
// canvas, clipped to `clip`, with ternary operation f.
void draw_spans(Canvas& c, const RECT& clip, const SpanSet* fill, const Paint& fill_paint,
                const SpanSet* pen, const Paint& pen_paint, uint8_t f);

// The pixel a COLORREF becomes on this canvas.
inline uint32_t canvas_pixel(const Canvas& c, COLORREF color) {
  uint32_t p = pixel_of(color);
  return c.mono ? mono_of(p) : p;
}

bool intersect(RECT* out, const RECT& a, const RECT& b);

}  // namespace gdi
}  // namespace plx
