/*
 * Converts pixels between bitmap formats and runs the bitmap's one lock at a time. A lock presents
 * either the bitmap's own memory, when the format matches and the caller brings no buffer, or a
 * converted block in the caller's buffer or a temporary one. Unlocking copies such a block back
 * only if the lock asked for writing. Both calls change the lock record under the mutex, while an
 * atomic flag lets others test for a lock without it.
 */
#include "image/bitmap.h"

#include <cstring>
#include <new>

namespace plx::image {

bool storable_format(PixelFormat format) {
  return format == PixelFormat24bppRGB || format == PixelFormat32bppRGB ||
         format == PixelFormat32bppARGB;
}

bool lockable_format(PixelFormat format) {
  return storable_format(format) || format == PixelFormat32bppPARGB;
}

// Rounds the row's bits up to whole 32-bit words: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32
// = 3 words, so 12 bytes.
int64_t row_bytes(PixelFormat format, int64_t width) {
  return (width * Gdiplus::GetPixelFormatSize(format) + 31) / 32 * 4;
}

uint32_t read_argb(PixelFormat format, const uint8_t* p) {
  switch (format) {
    case PixelFormat24bppRGB:
      return 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    case PixelFormat32bppRGB: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v | 0xFF000000u;
    }
    case PixelFormat32bppPARGB: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      const uint32_t a = v >> 24;
      if (a == 0) return 0;
      // Divides alpha back out, rounding to nearest: c = 64 at a = 128 gives (16320 + 64) / 128 =
      // 128. A channel larger than its alpha would pass 255 and spill into its neighbour, hence
      // the cap.
      auto un = [a](uint32_t c) {
        const uint32_t u = (c * 255 + a / 2) / a;
        return u > 255 ? 255u : u;
      };
      return (a << 24) | (un((v >> 16) & 0xFF) << 16) | (un((v >> 8) & 0xFF) << 8) |
             un(v & 0xFF);
    }
    default: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

void write_argb(PixelFormat format, uint8_t* p, uint32_t argb) {
  switch (format) {
    case PixelFormat24bppRGB:
      p[0] = static_cast<uint8_t>(argb);
      p[1] = static_cast<uint8_t>(argb >> 8);
      p[2] = static_cast<uint8_t>(argb >> 16);
      return;
    case PixelFormat32bppRGB:
      argb |= 0xFF000000u;
      break;
    case PixelFormat32bppPARGB: {
      const uint32_t a = argb >> 24;
      auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
      argb = (a << 24) | (pre((argb >> 16) & 0xFF) << 16) | (pre((argb >> 8) & 0xFF) << 8) |
             pre(argb & 0xFF);
      break;
    }
    default:
      break;
  }
  std::memcpy(p, &argb, 4);
}

namespace {

// Copies a w x h block of pixels between two layouts, converting through ARGB unless they
// are the same format.
void copy_block(PixelFormat from, const uint8_t* src, ptrdiff_t src_stride, PixelFormat to,
                uint8_t* dst, ptrdiff_t dst_stride, int w, int h) {
  const int sb = static_cast<int>(Gdiplus::GetPixelFormatSize(from) / 8);
  const int db = static_cast<int>(Gdiplus::GetPixelFormatSize(to) / 8);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + y * src_stride;
    uint8_t* d = dst + y * dst_stride;
    if (from == to) {
      // Strides may differ, so rows go one by one, and only pixel bytes are copied, leaving the
      // destination's padding alone.
      std::memcpy(d, s, static_cast<size_t>(w) * sb);
      continue;
    }
    for (int x = 0; x < w; ++x) write_argb(to, d + x * db, read_argb(from, s + x * sb));
  }
}

}  // namespace

Gdiplus::Status BitmapObject::lock(const Gdiplus::GpRect* rect, UINT flags, PixelFormat format,
                                   Gdiplus::BitmapData* data) {
  using namespace Gdiplus;
  if (data == nullptr) return InvalidParameter;
  if ((flags & ~UINT{ImageLockModeRead | ImageLockModeWrite | ImageLockModeUserInputBuf}) != 0 ||
      (flags & (ImageLockModeRead | ImageLockModeWrite)) == 0) {
    return InvalidParameter;
  }
  const Rect r = rect != nullptr ? *rect : Rect(0, 0, width_, height_);
  // The sums are 64-bit so that a large X plus Width cannot wrap and pass.
  if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 ||
      int64_t{r.X} + r.Width > width_ || int64_t{r.Y} + r.Height > height_) {
    return InvalidParameter;
  }
  if (!lockable_format(format)) return NotImplemented;
  const bool user = (flags & ImageLockModeUserInputBuf) != 0;
  const int64_t need = row_bytes(format, r.Width);
  if (user) {
    if (data->Scan0 == nullptr) return InvalidParameter;
    // A negative stride means rows that run upwards in memory, so its magnitude is tested, and
    // against the unpadded row: 3 pixels at 24 bits need 9 bytes, not 12.
    const int64_t given = data->Stride < 0 ? -int64_t{data->Stride} : data->Stride;
    if (given < Gdiplus::GetPixelFormatSize(format) / 8 * int64_t{r.Width}) return InvalidParameter;
  }

  std::lock_guard<std::mutex> guard(mutex_);
  if (locked_.load(std::memory_order_relaxed)) return WrongState;
  Lock l;
  l.rect = r;
  l.flags = flags;
  l.format = format;
  uint8_t* origin = row(r.Y) + static_cast<ptrdiff_t>(r.X) * (Gdiplus::GetPixelFormatSize(format_) / 8);
  if (user) {
    l.scan0 = static_cast<uint8_t*>(data->Scan0);
    l.stride = data->Stride;
  } else if (format == format_) {
    l.direct = true;
    l.scan0 = origin;
    l.stride = stride_;
  } else {
    // Failure here returns before lock_ or *data is touched, so the bitmap stays unlocked.
    l.copy.reset(new (std::nothrow) uint8_t[static_cast<size_t>(need) * r.Height]);
    if (!l.copy) return OutOfMemory;
    l.scan0 = l.copy.get();
    l.stride = static_cast<ptrdiff_t>(need);
  }
  // Pixels that only a write lock will fill still come out defined: the bitmap's own.
  if (!l.direct) copy_block(format_, origin, stride_, format, l.scan0, l.stride, r.Width, r.Height);
  data->Width = static_cast<UINT>(r.Width);
  data->Height = static_cast<UINT>(r.Height);
  data->Stride = static_cast<INT>(l.stride);
  data->PixelFormat = format;
  data->Scan0 = l.scan0;
  data->Reserved = 0;
  lock_ = std::move(l);
  locked_.store(true, std::memory_order_release);
  // Every thread's memoised pixel reads go through the checks again, which refuse them now.
  Gdiplus::detail::g_pixel_generation.fetch_add(1, std::memory_order_acq_rel);
  return Ok;
}

Gdiplus::Status BitmapObject::unlock(Gdiplus::BitmapData* data) {
  using namespace Gdiplus;
  if (data == nullptr) return InvalidParameter;
  std::lock_guard<std::mutex> guard(mutex_);
  if (!locked_.load(std::memory_order_relaxed)) return WrongState;
  Lock l = std::move(lock_);
  // The move leaves the plain fields as they were, so the record is reset; the local keeps a
  // temporary block alive through the copy back.
  lock_ = Lock();
  // A direct lock's writes are already in the bitmap. The copy goes by the recorded rect, format
  // and buffer, so changes made to *data meanwhile have no effect.
  if ((l.flags & ImageLockModeWrite) != 0 && !l.direct) {
    uint8_t* origin =
        row(l.rect.Y) + static_cast<ptrdiff_t>(l.rect.X) * (Gdiplus::GetPixelFormatSize(format_) / 8);
    copy_block(l.format, l.scan0, l.stride, format_, origin, stride_, l.rect.Width,
               l.rect.Height);
  }
  locked_.store(false, std::memory_order_release);
  return Ok;
}

}  // namespace plx::image
