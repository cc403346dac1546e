// Block transfers (BitBlt, StretchBlt, TransparentBlt) and DIB row transfers.
//
// All three blits share transfer(): clip the destination block to the destination
// bitmap, map every remaining destination column and row to the source (nearest pixel
// when the sizes differ), drop what falls outside the source bitmap, convert between
// monochrome and colour, and hand each row to write_row(). When source and destination
// share their pixels the source block is copied first, so overlapping blocks behave as if
// the whole source had been read before anything was written.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "core/fault.h"
#include "gdi/objects.h"
#include "gdi/raster.h"
#include "win32/error.h"

namespace plx {
namespace gdi {

namespace {

struct Block {
  int64_t x, y, w, h;  // w, h > 0 after normalize()
  bool flip_x = false, flip_y = false;
};

void normalize(Block* b) {
  if (b->w < 0) {
    b->x += b->w;
    b->w = -b->w;
    b->flip_x = true;
  }
  if (b->h < 0) {
    b->y += b->h;
    b->h = -b->h;
    b->flip_y = true;
  }
}

// Destination index i (0 <= i < dn) of a block -> source index (0 <= j < sn).
inline int64_t sample(int64_t i, int64_t dn, int64_t sn, bool mirror) {
  int64_t j = dn == sn ? i : ((2 * i + 1) * sn) / (2 * dn);
  return mirror ? sn - 1 - j : j;
}

struct Transfer {
  DC* dst_dc = nullptr;  // remembers a window DC's last whole frame
  const DCState* dst_state;
  const DCState* src_state;  // null when the operation ignores the source
  Block dst, src;
  uint8_t rop;
  bool keyed = false;
  uint32_t key = 0;  // a source pixel (0x00RRGGBB) left out
};

// The range [lo, hi) of destination indices whose sample falls inside [smin, smax) of
// the source axis; the sample is monotonic in i, so the valid indices are contiguous.
void valid_range(int64_t dn, int64_t sn, bool mirror, int64_t s0, int64_t smin, int64_t smax,
                 int64_t* lo, int64_t* hi) {
  // Binary searches keep this exact for any scale.
  auto inside = [&](int64_t i) {
    int64_t s = s0 + sample(i, dn, sn, mirror);
    return s >= smin && s < smax;
  };
  auto before = [&](int64_t i) {  // sample lies before the valid region in traversal order
    int64_t s = s0 + sample(i, dn, sn, mirror);
    return mirror ? s >= smax : s < smin;
  };
  int64_t a = 0, b = dn;
  while (a < b) {
    int64_t m = a + (b - a) / 2;
    if (before(m))
      a = m + 1;
    else
      b = m;
  }
  int64_t first = a;
  a = first;
  b = dn;
  while (a < b) {
    int64_t m = a + (b - a) / 2;
    if (inside(m))
      a = m + 1;
    else
      b = m;
  }
  *lo = first;
  *hi = a;
}

// A plain, unscaled copy of the whole of a colour source onto the whole of the destination,
// both locked with pixels: the result depends on the source's bytes alone.
bool whole_frame(const Transfer& t, const Canvas& src, const Canvas& dst) {
  return t.rop == 0xCC && !t.keyed && src.px != nullptr && dst.px != nullptr && !src.mono &&
         !dst.mono && dst.width > 0 && dst.height > 0 && src.width == dst.width &&
         src.height == dst.height && !t.dst.flip_x && !t.dst.flip_y && !t.src.flip_x &&
         !t.src.flip_y && t.dst.x == 0 && t.dst.y == 0 && t.src.x == 0 && t.src.y == 0 &&
         t.dst.w == dst.width && t.dst.h == dst.height && t.src.w == dst.width &&
         t.src.h == dst.height;
}

bool transfer(const Transfer& t) {
  const Bitmap& dbm = *t.dst_state->bitmap;
  const Bitmap* sbm = t.src_state ? t.src_state->bitmap.get() : nullptr;

  // `share` makes the destination read as the source instead of copying it; null or
  // false when that cannot be done.
  auto run = [&](Canvas& dst, Canvas* src, bool shared, const std::function<bool()>& share) {
    if (dst.px == nullptr) return;
    if (src != nullptr && src->px == nullptr) return;
    // Destination block clipped to the destination bitmap.
    int64_t ix0 = std::max<int64_t>(0, -t.dst.x),
            ix1 = std::min<int64_t>(t.dst.w, dst.width - t.dst.x);
    int64_t iy0 = std::max<int64_t>(0, -t.dst.y),
            iy1 = std::min<int64_t>(t.dst.h, dst.height - t.dst.y);
    bool mirror_x = t.dst.flip_x != t.src.flip_x, mirror_y = t.dst.flip_y != t.src.flip_y;
    if (src != nullptr) {
      // ... and to what the source bitmap can give.
      int64_t a, b;
      valid_range(t.dst.w, t.src.w, mirror_x, t.src.x, 0, src->width, &a, &b);
      ix0 = std::max(ix0, a);
      ix1 = std::min(ix1, b);
      valid_range(t.dst.h, t.src.h, mirror_y, t.src.y, 0, src->height, &a, &b);
      iy0 = std::max(iy0, a);
      iy1 = std::min(iy1, b);
    }
    if (ix0 >= ix1 || iy0 >= iy1) return;
    int n = static_cast<int>(ix1 - ix0);
    int dx0 = static_cast<int>(t.dst.x + ix0);

    uint32_t pattern = 0;
    if (rop_uses_pattern(t.rop) && !t.dst_state->brush->hollow) {
      pattern = canvas_pixel(dst, t.dst_state->brush->color);
    }
    if (src == nullptr) {
      for (int64_t i = iy0; i < iy1; ++i) {
        write_row(dst, dx0, static_cast<int>(t.dst.y + i), n, nullptr, pattern, t.rop);
      }
      return;
    }

    // Source columns for the destination columns, and whether they are one straight run.
    std::vector<int> cols(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      cols[k] = static_cast<int>(t.src.x + sample(ix0 + k, t.dst.w, t.src.w, mirror_x));
    }
    bool straight = !mirror_x && t.dst.w == t.src.w;

    // Shared pixels: read the whole source block before writing anything.
    std::vector<uint32_t> copy;
    int copy_x0 = 0, copy_y0 = 0, copy_w = 0;
    int sy_first = static_cast<int>(t.src.y + sample(iy0, t.dst.h, t.src.h, mirror_y));
    int sy_last = static_cast<int>(t.src.y + sample(iy1 - 1, t.dst.h, t.src.h, mirror_y));
    if (shared) {
      copy_x0 = std::min(cols.front(), cols.back());
      copy_w = std::max(cols.front(), cols.back()) - copy_x0 + 1;
      copy_y0 = std::min(sy_first, sy_last);
      int copy_h = std::max(sy_first, sy_last) - copy_y0 + 1;
      copy.resize(static_cast<size_t>(copy_w) * static_cast<size_t>(copy_h));
      for (int r = 0; r < copy_h; ++r) {
        std::memcpy(&copy[static_cast<size_t>(r) * copy_w], src->row(copy_y0 + r) + copy_x0,
                    sizeof(uint32_t) * copy_w);
      }
    }
    // Row sy of the source, and the column that its first element stands for.
    int xoff = shared ? copy_x0 : 0;
    auto src_row = [&](int sy) -> const uint32_t* {
      if (shared) return &copy[static_cast<size_t>(sy - copy_y0) * copy_w];
      return src->row(sy);
    };

    // Monochrome <-> colour conversion, with the colours of whichever DC is in colour.
    bool to_colour = src->mono && !dst.mono;
    bool to_mono = !src->mono && dst.mono;
    uint32_t fg = pixel_of(t.dst_state->text), bg = pixel_of(t.dst_state->bk);
    uint32_t src_bk = pixel_of(t.src_state->bk);

    bool straight_y = !mirror_y && t.dst.h == t.src.h;
    if (straight && straight_y && !to_colour && !to_mono && !t.keyed && !shared) {
      // An unscaled copy: whole rows at once.
      int rows = static_cast<int>(iy1 - iy0);
      if (t.rop == 0xCC && share && dx0 == 0 && t.dst.y + iy0 == 0 && n == dst.width &&
          rows == dst.height && cols[0] == 0 && sy_first == 0 && src->width == dst.width &&
          src->height == dst.height && share()) {
        return;
      }
      write_rows(dst, dx0, static_cast<int>(t.dst.y + iy0), n, rows, src->row(sy_first) + cols[0],
                 src->stride, !sbm->external, pattern, t.rop);
      return;
    }

    std::vector<uint32_t> row(static_cast<size_t>(n));
    std::vector<uint8_t> cov;
    // Without a colour conversion the key is told by the very pixel that is written.
    bool keyed_copy = t.keyed && !to_colour && !to_mono;
    if (t.keyed && !keyed_copy) cov.resize(static_cast<size_t>(n));
    for (int64_t i = iy0; i < iy1; ++i) {
      int sy = static_cast<int>(t.src.y + sample(i, t.dst.h, t.src.h, mirror_y));
      const uint32_t* s = src_row(sy);
      const uint32_t* line;
      if (straight && !to_colour && !to_mono) {
        line = s + (cols[0] - xoff);
      } else if (keyed_copy) {
        for (int k = 0; k < n; ++k) row[k] = s[cols[k] - xoff];
        line = row.data();
      } else {
        for (int k = 0; k < n; ++k) {
          uint32_t v = s[cols[k] - xoff] & 0x00FFFFFF;
          if (t.keyed) cov[k] = v == t.key ? 0 : 255;
          if (to_colour)
            v = v ? bg : fg;
          else if (to_mono)
            v = v == src_bk ? 0x00FFFFFF : 0;
          row[k] = v;
        }
        line = row.data();
      }
      if (keyed_copy) {
        write_row_keyed(dst, dx0, static_cast<int>(t.dst.y + i), n, line, t.key);
        continue;
      }
      write_row(dst, dx0, static_cast<int>(t.dst.y + i), n, line, pattern, t.rop,
                t.keyed ? cov.data() : nullptr);
    }
  };

  if (sbm == nullptr) {
    CanvasLock lock(dbm);
    run(lock.canvas(), nullptr, false, nullptr);
  } else {
    // A plain copy of a whole memory bitmap onto another of its size replaces every pixel.
    bool whole = t.rop == 0xCC && !t.keyed && !sbm->external && !sbm->pseudo && !dbm.external &&
                 !dbm.pseudo && sbm->mono == dbm.mono && sbm->width == dbm.width &&
                 sbm->height == dbm.height && !t.dst.flip_x && !t.dst.flip_y && !t.src.flip_x &&
                 !t.src.flip_y && t.dst.x == 0 && t.dst.y == 0 && t.src.x == 0 && t.src.y == 0 &&
                 t.dst.w == dbm.width && t.dst.h == dbm.height && t.src.w == dbm.width &&
                 t.src.h == dbm.height;
    CanvasPairLock lock(*sbm, dbm, whole ? Access::kOverwrite : Access::kWrite);
    // A window shown the same frame again: when neither the source nor the window has
    // been written since this DC last copied that frame, the copy would change no byte.
    uint64_t src_now = 0, dst_before = 0, dst_now = 0;
    bool frame = t.dst_dc != nullptr && !t.dst_dc->memory &&
                 whole_frame(t, lock.src(), lock.dst()) &&
                 lock.generations(&src_now, &dst_before, &dst_now);
    if (frame && t.dst_dc->frame_source.load(std::memory_order_relaxed) == src_now &&
        t.dst_dc->frame_target.load(std::memory_order_relaxed) == dst_before) {
      t.dst_dc->frame_target.store(dst_now, std::memory_order_relaxed);
      return true;
    }
    run(lock.dst(), &lock.src(), lock.same(), [&lock] { return lock.share_source(); });
    if (frame) {
      t.dst_dc->frame_source.store(src_now, std::memory_order_relaxed);
      t.dst_dc->frame_target.store(dst_now, std::memory_order_relaxed);
    }
  }
  return true;
}

struct Dcs {
  std::shared_ptr<DC> dst, src;
  DCState dst_state, src_state;
};

// Finds the destination and (when `need_src`) the source DC; false with the last error set.
bool open(HDC hdc, HDC hdcSrc, bool need_src, Dcs* d) {
  d->dst = find_dc(hdc);
  if (!d->dst) return false;
  d->dst_state = d->dst->snapshot();
  if (!need_src) return true;
  if (hdcSrc == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  d->src = find_dc(hdcSrc);
  if (!d->src) return false;
  d->src_state = d->src == d->dst ? d->dst_state : d->src->snapshot();
  return true;
}

bool stretch(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc,
             int ySrc, int wSrc, int hSrc, DWORD rop) {
  uint8_t f = static_cast<uint8_t>((rop >> 16) & 0xFF);
  bool need_src = rop_uses_source(f);
  Dcs d;
  if (!open(hdcDest, hdcSrc, need_src, &d)) return false;
  if (wDest == 0 || hDest == 0 || (need_src && (wSrc == 0 || hSrc == 0))) return true;
  Transfer t;
  t.dst_dc = d.dst.get();
  t.dst_state = &d.dst_state;
  t.src_state = need_src ? &d.src_state : nullptr;
  t.dst = Block{xDest, yDest, wDest, hDest};
  t.src = need_src ? Block{xSrc, ySrc, wSrc, hSrc} : t.dst;
  normalize(&t.dst);
  normalize(&t.src);
  t.rop = f;
  return transfer(t);
}

// Shared checks of GetDIBits and SetDIBits: a 32-bit BI_RGB header with DIB_RGB_COLORS.
bool dib_header_ok(const BITMAPINFOHEADER& h, UINT usage) {
  if (usage != DIB_RGB_COLORS || h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 ||
      h.biHeight == 0 || h.biHeight == INT32_MIN || h.biBitCount != 32 ||
      h.biCompression != BI_RGB) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// Calls fn(dib_row, bitmap_row) for each requested line that both the DIB and the bitmap
// have; returns how many there were. The DIB image lies over the bitmap's top-left
// corner; in a bottom-up DIB, line 0 is the image's last row. Lines come in the DIB's
// order, or with `bitmap_order` in the bitmap's (top row first), so that the side read
// is read at ascending addresses, the order the processor fetches ahead by itself.
template <class F>
int for_dib_lines(const BITMAPINFOHEADER& h, UINT start, UINT lines, int bitmap_height, F&& fn,
                  bool bitmap_order = false) {
  int64_t dib_h = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  bool bottom_up = h.biHeight > 0;
  int64_t first = start, last = std::min<int64_t>(static_cast<int64_t>(start) + lines, dib_h);
  bool backwards = bitmap_order && bottom_up;
  int copied = 0;
  for (int64_t k = first; k < last; ++k) {
    int64_t r = backwards ? first + last - 1 - k : k;
    int64_t image_row = bottom_up ? dib_h - 1 - r : r;
    if (image_row >= bitmap_height) continue;
    fn(r, static_cast<int>(image_row));
    ++copied;
  }
  return copied;
}

}  // namespace
}  // namespace gdi
}  // namespace plx

using namespace plx;
using namespace plx::gdi;

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  PLX_FAULT_POINT("BitBlt", FALSE);
  if (cx < 0 || cy < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return stretch(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop) ? TRUE : FALSE;
}

BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc,
                int ySrc, int wSrc, int hSrc, DWORD rop) {
  PLX_FAULT_POINT("StretchBlt", FALSE);
  return stretch(hdcDest, xDest, yDest, wDest, hDest, hdcSrc, xSrc, ySrc, wSrc, hSrc, rop) ? TRUE
                                                                                           : FALSE;
}

BOOL TransparentBlt(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc,
                    int xoriginSrc, int yoriginSrc, int wSrc, int hSrc, UINT crTransparent) {
  PLX_FAULT_POINT("TransparentBlt", FALSE);
  Dcs d;
  if (!open(hdcDest, hdcSrc, true, &d)) return FALSE;
  if (wDest <= 0 || hDest <= 0 || wSrc <= 0 || hSrc <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Transfer t;
  t.dst_state = &d.dst_state;
  t.src_state = &d.src_state;
  t.dst = Block{xoriginDest, yoriginDest, wDest, hDest};
  t.src = Block{xoriginSrc, yoriginSrc, wSrc, hSrc};
  t.rop = 0xCC;
  t.keyed = true;
  t.key = pixel_of(crTransparent & 0x00FFFFFF);
  return transfer(t) ? TRUE : FALSE;
}

int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi,
              UINT usage) {
  PLX_FAULT_POINT("GetDIBits", 0);
  if (!find_dc(hdc)) return 0;
  auto bm = find_bitmap(hbm);
  if (!bm) return 0;
  if (lpbmi == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  BITMAPINFOHEADER& h = lpbmi->bmiHeader;
  if (lpvBits == nullptr) {
    // An attribute query: the bitmap's size and format (32-bit unless asked otherwise
    // for a monochrome bitmap), without a colour table.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || (h.biBitCount != 0 && h.biBitCount != 32)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    int w, ht;
    {
      CanvasLock lock(*bm, Access::kRead);
      w = lock.canvas().width;
      ht = lock.canvas().height;
    }
    WORD bits = h.biBitCount == 0 && bm->mono ? 1 : 32;
    DWORD size = h.biSize;
    h = BITMAPINFOHEADER{};
    h.biSize = size;
    h.biWidth = w;
    h.biHeight = ht;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(((static_cast<uint64_t>(w) * bits + 31) / 32) * 4 * ht);
    return 1;
  }
  if (!dib_header_ok(h, usage)) return 0;
  CanvasLock lock(*bm, Access::kRead);
  Canvas& c = lock.canvas();
  if (c.px == nullptr) return 0;
  uint8_t* out = static_cast<uint8_t*>(lpvBits);
  size_t stride = static_cast<size_t>(h.biWidth) * 4;
  int n = std::min<int>(h.biWidth, c.width);
  bool reference = reference_writer();
  // The bitmap's rows are read from the top down; in a bottom-up DIB the row written next
  // then lies just below the one being written.
  bool bottom_up = h.biHeight > 0;
  auto dib_row = [&](int64_t r) {
    return reinterpret_cast<uint32_t*>(out + stride * static_cast<size_t>(r - start));
  };
  return for_dib_lines(
      h, start, cLines, c.height,
      [&](int64_t r, int y) {
        uint32_t* dst = dib_row(r);
        const uint32_t* s = c.row(y);
        if (!reference) {
          // Clean or not, the colour-only copy moves rows as fast as a plain copy does.
          const uint32_t* next =
              bottom_up && r > static_cast<int64_t>(start) ? dib_row(r - 1) : nullptr;
          copy_colour_ahead(dst, s, static_cast<size_t>(n), nullptr, next);
        } else {
          for (int x = 0; x < n; ++x) dst[x] = s[x] & 0x00FFFFFF;
        }
        if (n < h.biWidth)
          std::memset(dst + n, 0, sizeof(uint32_t) * static_cast<size_t>(h.biWidth - n));
      },
      true);
}

int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits,
              const BITMAPINFO* lpbmi, UINT ColorUse) {
  PLX_FAULT_POINT("SetDIBits", 0);
  (void)hdc;  // only palettes (DIB_PAL_COLORS) would need it
  auto bm = find_bitmap(hbm);
  if (!bm) return 0;
  if (lpbmi == nullptr || lpBits == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const BITMAPINFOHEADER& h = lpbmi->bmiHeader;
  if (!dib_header_ok(h, ColorUse)) return 0;
  // Every row of a memory bitmap given whole: its old pixels need not be kept.
  int64_t dib_h = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  bool whole = !bm->external && !bm->pseudo && start == 0 && cLines >= dib_h &&
               dib_h == bm->height && h.biWidth == bm->width;
  CanvasLock lock(*bm, whole ? Access::kOverwrite : Access::kWrite);
  Canvas& c = lock.canvas();
  if (c.px == nullptr) return 0;
  const uint8_t* in = static_cast<const uint8_t*>(lpBits);
  size_t stride = static_cast<size_t>(h.biWidth) * 4;
  int n = std::min<int>(h.biWidth, c.width);
  std::vector<uint32_t> row(c.mono ? static_cast<size_t>(n) : 0);
  // What write_row does with a plain copy onto a bitmap that reports no changes.
  bool fast = !c.mono && !c.track && !reference_writer();
  int step = h.biHeight > 0 ? -1 : 1;
  int64_t last = static_cast<int64_t>(start) + cLines;
  return for_dib_lines(h, start, cLines, c.height, [&](int64_t r, int y) {
    const uint32_t* s =
        reinterpret_cast<const uint32_t*>(in + stride * static_cast<size_t>(r - start));
    // The device keeps 24 bits of colour: the writer drops the high byte.
    if (fast) {
      int next = y + step;
      bool more = r + 1 < last && next >= 0 && next < c.height;
      copy_colour_ahead(c.row(y), s, static_cast<size_t>(n), nullptr, more ? c.row(next) : nullptr);
      return;
    }
    if (c.mono) {
      for (int x = 0; x < n; ++x) row[x] = mono_of(s[x] & 0x00FFFFFF);
      s = row.data();
    }
    write_row(c, 0, y, n, s, 0, 0xCC);
  });
}
