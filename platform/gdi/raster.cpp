/*
 * Locks bitmaps as canvases and writes rows of pixels into them with ternary raster operations.
 * Shapes reach draw_spans, which clips normalized span sets and passes runs through emit to
 * write_row; block copies come in through write_rows, write_row or write_row_keyed. These choose
 * between write_row_reference, a plain per-pixel loop, and fast paths meant to give the same
 * pixels. On a tracked canvas the writers widen Canvas::changed, which the lock destructors hand
 * to unlock(). The process-wide flag g_reference switches the fast paths off, sharing of pixels
 * included.
 */
#include "gdi/raster.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace plx {
namespace gdi {

namespace {

// No other data is published through this flag, so relaxed loads are enough. A call that has
// already read it finishes on the path it chose.
std::atomic<bool> g_reference{false};

Canvas lock_canvas(const Bitmap& bm, DrawTarget* target, Access access) {
  Canvas c;
  switch (access) {
    case Access::kRead:
      c.px = target->lock_read(&c.width, &c.height, &c.stride);
      break;
    case Access::kOverwrite:
      c.px = target->lock_overwrite(&c.width, &c.height, &c.stride);
      break;
    default:
      c.px = target->lock(&c.width, &c.height, &c.stride);
      break;
  }
  // A failed lock becomes a 0 x 0 canvas, so a caller that clips to bounds() finds nothing to draw
  // and never forms a row address from null.
  if (c.px == nullptr) c.width = c.height = c.stride = 0;
  c.mono = bm.mono;
  c.track = bm.external;
  return c;
}

RECT empty_rect() {
  return RECT{0, 0, 0, 0};
}

// Moves each 8-bit channel from d towards r by a / 255. Integer division truncates towards zero,
// so 127 is added with the sign of the difference to round to nearest: from 200 to 100 with a =
// 64, (-6400 - 127) / 255 is -25, giving 175. Equal channels stay equal, since -127 / 255 is 0.
uint32_t blend(uint32_t d, uint32_t r, unsigned a) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int dc = (d >> shift) & 0xFF;
    int rc = (r >> shift) & 0xFF;
    int v = dc + ((rc - dc) * static_cast<int>(a) + (rc > dc ? 127 : -127)) / 255;
    out |= static_cast<uint32_t>(v) << shift;
  }
  return out;
}

// Per pixel, with everything: tracking, coverage, monochrome thresholds.
void write_row_reference(Canvas& c, int x, int y, int n, const uint32_t* src, uint32_t pattern,
                         uint8_t f, const uint8_t* coverage) {
  uint32_t* d = c.row(y) + x;
  int first = -1, last = -1;
  for (int i = 0; i < n; ++i) {
    unsigned a = coverage ? coverage[i] : 255;
    if (a == 0) continue;
    // The operation sees the old pixel without its top byte, but the comparison below uses the
    // whole word, so a pixel that differs only in its top byte still counts as changed and is
    // rewritten.
    uint32_t old = d[i] & 0x00FFFFFF;
    uint32_t r = rop3(f, pattern, src ? src[i] : 0, old);
    if (a < 255) {
      // Blending would produce greys, which a monochrome bitmap may not hold, so partial coverage
      // becomes a threshold: 127 skips the pixel, 128 writes the full result.
      if (c.mono) {
        if (a < 128) continue;
      } else {
        r = blend(old, r, a);
      }
    }
    if (r != d[i]) {
      d[i] = r;
      if (first < 0) first = i;
      last = i;
    }
  }
  // Changes are reported as a half-open interval: with x = 10, first = 2 and last = 5 it is [12,
  // 16).
  if (c.track && first >= 0) c.mark(x + first, x + last + 1, y);
}

void fill_value(uint32_t* d, int n, uint32_t v) {
  std::fill_n(d, n, v);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PLX_GDI_AVX2 1

// Asked of the processor once and remembered. The wide functions are compiled for AVX2 whatever
// the rest of the program targets, so calling one without this check could stop on an illegal
// instruction.
bool have_avx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

// Eight pixels a step; what is left of the row goes through the portable loops below.
__attribute__((target("avx2"))) size_t copy_colour_wide(uint32_t* d, const uint32_t* s, size_t n) {
  const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
  size_t i = 0;
  // Returns how many pixels were done, for the caller to continue from: n = 20 gives 16 and leaves
  // 4. Rows may start at any column, hence the unaligned loads and stores.
  for (; i + 8 <= n; i += 8) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_and_si256(v, rgb));
  }
  return i;
}

// Sixteen pixels (one cache line) a step, with one prefetch per line of each next row.
__attribute__((target("avx2"))) size_t copy_colour_ahead_wide(uint32_t* d, const uint32_t* s,
                                                              size_t n, const uint32_t* ns,
                                                              const uint32_t* nd) {
  const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    if (ns != nullptr) _mm_prefetch(reinterpret_cast<const char*>(ns + i), _MM_HINT_T0);
    if (nd != nullptr) _mm_prefetch(reinterpret_cast<const char*>(nd + i), _MM_HINT_T0);
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_and_si256(a, rgb));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 8), _mm256_and_si256(b, rgb));
  }
  return i;
}

// The first pixel, from i on, where d differs from the colour of s; n when none does.
__attribute__((target("avx2"))) int first_change_wide(const uint32_t* d, const uint32_t* s, int i,
                                                      int n) {
  const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
  for (; i + 8 <= n; i += 8) {
    __m256i v = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), rgb);
    __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    // One bit per pixel, set where equal. If only the third of eight differs, same is 0xFB, its
    // complement 0x04, and counting trailing zeros gives i + 2. The test against 0xFF must come
    // first, because the count is undefined for zero.
    unsigned same =
        static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, o))));
    if (same != 0xFF) return i + __builtin_ctz(~same & 0xFF);
  }
  for (; i < n; ++i)
    if (d[i] != (s[i] & 0x00FFFFFF)) return i;
  return n;
}

// The last pixel before n where d differs from the colour of s; the caller knows one does.
__attribute__((target("avx2"))) int last_change_wide(const uint32_t* d, const uint32_t* s, int n) {
  const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
  for (; n >= 8; n -= 8) {
    __m256i v =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + n - 8)), rgb);
    __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + n - 8));
    // The same mask for the group ending at n, read from the top: with same = 0xFB the complement
    // is 0x04, 31 - 29 = 2, and the result is n - 6.
    unsigned same =
        static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, o))));
    if (same != 0xFF) return n - 8 + (31 - __builtin_clz(~same & 0xFF));
  }
  while (n > 0 && d[n - 1] == (s[n - 1] & 0x00FFFFFF)) --n;
  return n - 1;
}

// Stores all eight pixels of a group, putting the old value back where the source matches the key.
// The source is masked before the comparison, so key must have a zero top byte or nothing would
// match.
__attribute__((target("avx2"))) int keyed_wide(uint32_t* d, const uint32_t* s, int n,
                                               uint32_t key) {
  const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i keys = _mm256_set1_epi32(static_cast<int>(key));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i v = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), rgb);
    __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    __m256i keep = _mm256_cmpeq_epi32(v, keys);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_blendv_epi8(v, old, keep));
  }
  return i;
}
#endif

}  // namespace

// Grows the bounding box of the changes. The first mark replaces the empty rectangle, since a
// union with {0, 0, 0, 0} would drag in the origin. mark(12, 16, 5) and then mark(3, 8, 9) give
// left 3, top 5, right 16, bottom 10.
void Canvas::mark(int x0, int x1, int y) {
  if (changed.right <= changed.left || changed.bottom <= changed.top) {
    changed = RECT{x0, y, x1, y + 1};
    return;
  }
  changed.left = std::min<LONG>(changed.left, x0);
  changed.right = std::max<LONG>(changed.right, x1);
  changed.top = std::min<LONG>(changed.top, y);
  changed.bottom = std::max<LONG>(changed.bottom, y + 1);
}

// Keeps a raw pointer to the target, so the bitmap's shared reference has to outlive this lock.
CanvasLock::CanvasLock(const Bitmap& bitmap, Access access) : target_(bitmap.target.get()) {
  canvas_ = lock_canvas(bitmap, target_, access);
}

CanvasLock::~CanvasLock() {
  // Runs even when the lock returned no pixels, so a DrawTarget has to accept unlock() after a
  // failed lock.
  target_->unlock(canvas_.track ? canvas_.changed : empty_rect());
}

CanvasPairLock::CanvasPairLock(const Bitmap& src, const Bitmap& dst, Access dst_access)
    : src_target_(src.target.get()), dst_target_(dst.target.get()) {
  if (src_target_ == dst_target_) {
    // Locked once, and for kWrite whatever dst_access says: an overwriting lock need not keep the
    // old pixels, and here they are also the source.
    dst_ = lock_canvas(dst, dst_target_, Access::kWrite);
    src_ = &dst_;
    return;
  }
  // std::less orders unrelated pointers consistently, which the built-in < does not promise.
  src_first_ = std::less<DrawTarget*>()(src_target_, dst_target_);
  if (src_first_) {
    src_own_ = lock_canvas(src, src_target_, Access::kRead);
    dst_ = lock_canvas(dst, dst_target_, dst_access);
  } else {
    dst_ = lock_canvas(dst, dst_target_, dst_access);
    src_own_ = lock_canvas(src, src_target_, Access::kRead);
  }
  src_ = &src_own_;
}

// Neither size nor format is compared here: ask only for a plain copy of a whole bitmap onto one
// of the same size and kind. After success the destination canvas has no pixels to write.
bool CanvasPairLock::share_source() {
  if (same() || g_reference.load(std::memory_order_relaxed)) return false;
  auto* from = dynamic_cast<MemoryPixels*>(src_target_);
  auto* to = dynamic_cast<MemoryPixels*>(dst_target_);
  if (from == nullptr || to == nullptr || !to->share_from(*from)) return false;
  // The destination's old pixels are gone; nothing may write through them.
  dst_.px = nullptr;
  return true;
}

// On false the outputs may be unset or only partly set, because the second query is skipped when
// the first fails.
bool CanvasPairLock::generations(uint64_t* src_now, uint64_t* dst_before, uint64_t* dst_now) const {
  if (same() || g_reference.load(std::memory_order_relaxed)) return false;
  uint64_t src_before;
  return src_target_->generation(&src_before, src_now) &&
         dst_target_->generation(dst_before, dst_now);
}

CanvasPairLock::~CanvasPairLock() {
  RECT changed = dst_.track ? dst_.changed : empty_rect();
  // A shared target was locked once, so it must be unlocked once.
  if (src_ == &dst_) {
    dst_target_->unlock(changed);
    return;
  }
  // The source is only read, so it reports no change. Unlock in reverse order.
  if (src_first_) {
    dst_target_->unlock(changed);
    src_target_->unlock(empty_rect());
  } else {
    src_target_->unlock(empty_rect());
    dst_target_->unlock(changed);
  }
}

// Spreads the four-entry table of a ROP2 over the eight entries of a ternary one, ignoring the
// source bit. R2_XORPEN is 7, so f2 = 6 has bits 1 and 2 set (P and D differ); these become bits
// 1, 3, 4 and 6 of f3, which is 0x5A. Modes out of range act as R2_COPYPEN.
uint8_t rop3_of_rop2(int rop2) {
  if (rop2 < R2_BLACK || rop2 > R2_WHITE) rop2 = R2_COPYPEN;
  unsigned f2 = static_cast<unsigned>(rop2 - 1);  // bit (P << 1 | D)
  uint8_t f3 = 0;
  for (int i = 0; i < 8; ++i) {
    int p = (i >> 2) & 1, d = i & 1;
    if ((f2 >> ((p << 1) | d)) & 1) f3 |= static_cast<uint8_t>(1u << i);
  }
  return f3;
}

void set_reference_writer(bool on) {
  g_reference.store(on);
}

bool reference_writer() {
  return g_reference.load(std::memory_order_relaxed);
}

void copy_colour(uint32_t* dst, const uint32_t* src, size_t n) {
  size_t i = 0;
#ifdef PLX_GDI_AVX2
  if (have_avx2()) i = copy_colour_wide(dst, src, n);
#endif
  // __restrict promises that the two ranges do not overlap. A caller moving pixels within one
  // bitmap has to pass a separate copy of the row.
  uint32_t* __restrict dd = dst;
  const uint32_t* __restrict ss = src;
  for (; i < n; ++i) dd[i] = ss[i] & 0x00FFFFFF;
}

void copy_colour_ahead(uint32_t* dst, const uint32_t* src, size_t n, const uint32_t* next_src,
                       const uint32_t* next_dst) {
  size_t i = 0;
#ifdef PLX_GDI_AVX2
  if (have_avx2()) i = copy_colour_ahead_wide(dst, src, n, next_src, next_dst);
#endif
  // Finishes what the 16-pixel steps left: of n = 45 they do 32, then copy_colour does 8 wide and
  // 5 singly. Without AVX2 the whole row goes this way and nothing is prefetched.
  if (i < n) copy_colour(dst + i, src + i, n - i);
}

void write_row_keyed(Canvas& c, int x, int y, int n, const uint32_t* src, uint32_t key) {
  if (n <= 0) return;
  // Pixels are compared without their top byte, so a key that kept its own would never match. src
  // must not be null here.
  key &= 0x00FFFFFF;
  if (c.track || g_reference.load(std::memory_order_relaxed)) {
    // A window's framebuffer reports what changed; the reference loop knows how.
    std::vector<uint8_t> coverage(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) coverage[i] = (src[i] & 0x00FFFFFF) == key ? 0 : 255;
    write_row_reference(c, x, y, n, src, 0, 0xCC, coverage.data());
    return;
  }
  uint32_t* d = c.row(y) + x;
  int i = 0;
#ifdef PLX_GDI_AVX2
  if (have_avx2()) i = keyed_wide(d, src, n, key);
#endif
  uint32_t* __restrict dd = d;
  const uint32_t* __restrict ss = src;
  for (; i < n; ++i) {
    uint32_t v = ss[i] & 0x00FFFFFF;
    if (v != key) dd[i] = v;
  }
}

// Checks run from special to general: coverage first, then the reference flag, then tracking. The
// switch at the end therefore handles just full-coverage rows on untracked canvases.
void write_row(Canvas& c, int x, int y, int n, const uint32_t* src, uint32_t pattern, uint8_t f,
               const uint8_t* coverage) {
  if (n <= 0) return;
  pattern &= 0x00FFFFFF;
  bool reference = g_reference.load(std::memory_order_relaxed);
  uint32_t* d = c.row(y) + x;
  if (coverage != nullptr) {
    if (!reference && !c.track && f == 0xCC && src != nullptr) {
      // A keyed copy: whole pixels are chosen without branches; partial coverage (none
      // in a keyed blit) goes through the reference loop afterwards.
      uint32_t* __restrict dd = d;
      const uint32_t* __restrict ss = src;
      const uint8_t* __restrict cc = coverage;
      unsigned partial = 0;
      for (int i = 0; i < n; ++i) {
        uint32_t a = cc[i];
        // All ones when the coverage is 255, else zero, so the next line takes either the source
        // colour or the untouched old pixel.
        uint32_t m = 0u - static_cast<uint32_t>(a == 255);
        dd[i] = (ss[i] & m & 0x00FFFFFF) | (dd[i] & ~m);
        // One unsigned comparison finds coverage 1 to 254: 0 wraps round to a huge value and 255
        // becomes 254, and both fail the test.
        partial |= static_cast<unsigned>((a - 1u) < 254u);
      }
      if (!partial) return;
      std::vector<uint8_t> rest(coverage, coverage + n);
      for (int i = 0; i < n; ++i) {
        // Fully covered pixels are already written; zero coverage makes the reference loop pass
        // over them and blend just the partial ones.
        if (rest[i] == 255) rest[i] = 0;
      }
      write_row_reference(c, x, y, n, src, pattern, f, rest.data());
      return;
    }
    write_row_reference(c, x, y, n, src, pattern, f, coverage);
    return;
  }
  if (reference) {
    write_row_reference(c, x, y, n, src, pattern, f, nullptr);
    return;
  }
  if (c.track) {
    // A window's framebuffer: only rows whose bytes really change are reported.
    if (f == 0xCC && src != nullptr) {
      // Compare first: most rows of a steady picture are identical to what is shown. Between
      // the first and the last changed pixel everything is copied: equal pixels stay equal.
      int i = 0, last;
#ifdef PLX_GDI_AVX2
      if (have_avx2()) {
        i = first_change_wide(d, src, 0, n);
        if (i == n) return;
        last = last_change_wide(d, src, n);
        copy_colour(d + i, src + i, static_cast<size_t>(last - i + 1));
        c.mark(x + i, x + last + 1, y);
        return;
      }
#endif
      while (i < n && d[i] == (src[i] & 0x00FFFFFF)) ++i;
      if (i == n) return;
      // Pixel i is known to differ, so the loop below rewrites it first and last can only move
      // right from there.
      last = i;
      for (int k = i; k < n; ++k) {
        uint32_t v = src[k] & 0x00FFFFFF;
        if (d[k] != v) {
          d[k] = v;
          last = k;
        }
      }
      c.mark(x + i, x + last + 1, y);
      return;
    }
    // Other operations on a tracked canvas need the old pixel to tell whether anything changed,
    // which the reference loop works out per pixel.
    write_row_reference(c, x, y, n, src, pattern, f, nullptr);
    return;
  }
  // The cases are truth tables indexed by P << 2 | S << 1 | D, as in rop3().
  switch (f) {
    case 0xCC:  // S; the mask keeps foreign high bytes (a DIB's alpha) out of the pixels
      if (src != nullptr) {
        copy_colour(d, src, static_cast<size_t>(n));
      } else {
        fill_value(d, n, 0);
      }
      return;
    case 0xF0:  // P
      fill_value(d, n, pattern);
      return;
    case 0x00:
      fill_value(d, n, 0);
      return;
    case 0xFF:
      fill_value(d, n, 0x00FFFFFF);
      return;
    case 0xAA:  // D
      return;
    case 0x55:  // ~D
      for (int i = 0; i < n; ++i) d[i] = ~d[i] & 0x00FFFFFF;
      return;
    case 0x5A:  // P ^ D
      for (int i = 0; i < n; ++i) d[i] = (d[i] ^ pattern) & 0x00FFFFFF;
      return;
    case 0x66:  // S ^ D
      // Without a source, leave the switch for the reference loop, which takes S as 0. The other
      // source operations do the same.
      if (src == nullptr) break;
      for (int i = 0; i < n; ++i) d[i] = (d[i] ^ src[i]) & 0x00FFFFFF;
      return;
    case 0x88:  // S & D
      if (src == nullptr) break;
      for (int i = 0; i < n; ++i) d[i] = (d[i] & src[i]) & 0x00FFFFFF;
      return;
    case 0xEE:  // S | D
      if (src == nullptr) break;
      for (int i = 0; i < n; ++i) d[i] = (d[i] | src[i]) & 0x00FFFFFF;
      return;
    default:
      break;
  }
  write_row_reference(c, x, y, n, src, pattern, f, nullptr);
}

void write_rows(Canvas& c, int x, int y, int n, int rows, const uint32_t* src, int src_stride,
                bool src_clean, uint32_t pattern, uint8_t f) {
  if (n <= 0 || rows <= 0) return;
  // One block copy is right only if the rows touch in both bitmaps, hence the tests of x, width
  // and both strides. It also copies top bytes as they are, which is why the source must be clean.
  // The byte count is computed in size_t, so n * rows cannot overflow an int.
  if (f == 0xCC && src_clean && !c.track && !g_reference.load(std::memory_order_relaxed) &&
      x == 0 && n == c.width && c.stride == n && src_stride == n) {
    std::memcpy(c.row(y), src, sizeof(uint32_t) * static_cast<size_t>(n) * rows);
    return;
  }
  if (f == 0xCC && src_clean && c.track && !g_reference.load(std::memory_order_relaxed)) {
    // A window's framebuffer mostly shows the same frame again: a clean source row that
    // matches byte for byte changes nothing, and the library's compare is the fastest.
    for (int i = 0; i < rows; ++i) {
      // Widened before multiplying, so a large row offset does not overflow an int; a negative
      // stride steps backwards through memory.
      const uint32_t* s = src + static_cast<ptrdiff_t>(i) * src_stride;
      if (std::memcmp(c.row(y + i) + x, s, sizeof(uint32_t) * static_cast<size_t>(n)) == 0) {
        continue;
      }
      write_row(c, x, y + i, n, s, pattern, f);
    }
    return;
  }
  for (int i = 0; i < rows; ++i) {
    write_row(c, x, y + i, n, src + static_cast<ptrdiff_t>(i) * src_stride, pattern, f);
  }
}

// Fills out even when it returns false, and the rectangle may then be inverted, so test the result
// before using it. Each side depends on the same side of a and b alone, so out may be one of them.
bool intersect(RECT* out, const RECT& a, const RECT& b) {
  out->left = std::max(a.left, b.left);
  out->top = std::max(a.top, b.top);
  out->right = std::min(a.right, b.right);
  out->bottom = std::min(a.bottom, b.bottom);
  return out->left < out->right && out->top < out->bottom;
}

void SpanSet::reset(int top_row, int bottom_row) {
  top = top_row;
  rows.clear();
  if (bottom_row > top_row) rows.resize(static_cast<size_t>(bottom_row - top_row));
}

// Columns are stored unclipped and may be negative; emit() cuts them to the clip when they are
// drawn.
void SpanSet::add(int y, int x0, int x1) {
  if (x1 <= x0 || y < top) return;
  size_t i = static_cast<size_t>(y - top);
  if (i >= rows.size()) return;
  rows[i].push_back(Span{x0, x1});
}

// Merges in place after sorting by left edge: out never passes i, so no unread interval is
// overwritten. Touching intervals join as well: [2, 5), [5, 9), [12, 14) become [2, 9), [12, 14).
// The max keeps the outer end when one interval contains the next. Must run before draw_spans,
// which relies on sorted, disjoint spans.
void SpanSet::normalize() {
  for (auto& r : rows) {
    if (r.size() < 2) continue;
    std::sort(r.begin(), r.end(), [](const Span& a, const Span& b) { return a.x0 < b.x0; });
    size_t out = 0;
    for (size_t i = 1; i < r.size(); ++i) {
      if (r[i].x0 <= r[out].x1) {
        r[out].x1 = std::max(r[out].x1, r[i].x1);
      } else {
        r[++out] = r[i];
      }
    }
    r.resize(out + 1);
  }
}

namespace {

// Clips columns only; the caller has already limited y to the clip.
void emit(Canvas& c, const RECT& clip, int y, int x0, int x1, const Paint& paint, uint8_t f) {
  x0 = std::max<int>(x0, clip.left);
  x1 = std::min<int>(x1, clip.right);
  if (x1 > x0) write_row(c, x0, y, x1 - x0, nullptr, paint.pixel, f);
}

// Null means the set has nothing for this row. The pointer is valid until the set's rows are
// changed.
const std::vector<SpanSet::Span>* row_of(const SpanSet* s, int y) {
  if (s == nullptr || y < s->top) return nullptr;
  size_t i = static_cast<size_t>(y - s->top);
  return i < s->rows.size() ? &s->rows[i] : nullptr;
}

}  // namespace

// Each covered pixel must be written once: with an operation such as XOR, drawing the fill under
// the pen, or overlapping pen spans, would combine the pixel twice.
void draw_spans(Canvas& c, const RECT& clip, const SpanSet* fill, const Paint& fill_paint,
                const SpanSet* pen, const Paint& pen_paint, uint8_t f) {
  RECT area;
  if (!intersect(&area, clip, c.bounds())) return;
  for (int y = area.top; y < area.bottom; ++y) {
    // A pen that does not draw yields no row, so the fill is not cut out beneath it.
    const auto* pr = pen_paint.draws ? row_of(pen, y) : nullptr;
    const auto* fr = fill_paint.draws ? row_of(fill, y) : nullptr;
    if (fr != nullptr) {
      // Fill what the pen leaves: subtract the (sorted, disjoint) pen spans.
      for (const auto& s : *fr) {
        // x is the first column of the fill span not yet dealt with. For fill [0, 10) and pen [2,
        // 4), [6, 12), the runs [0, 2) and [4, 6) are emitted, then x reaches 12 and nothing
        // remains.
        int x = s.x0;
        if (pr != nullptr) {
          for (const auto& p : *pr) {
            if (p.x1 <= x) continue;
            // Pen spans are sorted, so later ones start even further right and cannot touch this
            // fill span.
            if (p.x0 >= s.x1) break;
            if (p.x0 > x) emit(c, area, y, x, p.x0, fill_paint, f);
            x = std::max(x, p.x1);
            if (x >= s.x1) break;
          }
        }
        if (x < s.x1) emit(c, area, y, x, s.x1, fill_paint, f);
      }
    }
    if (pr != nullptr) {
      for (const auto& p : *pr) emit(c, area, y, p.x0, p.x1, pen_paint, f);
    }
  }
}

}  // namespace gdi
}  // namespace plx
