/*
 * Converts between image file bytes and the renderer's pixel buffers through GDI+. Both decoders
 * share one helper that opens the bytes, locks the pixels and hands them to a callback, so they
 * differ only in how they copy rows out. Encoding wraps the picture's own memory in a bitmap and
 * saves that with the PNG encoder, looked up once per process. The image layer has to be started
 * before any of this is used.
 */
#include "image_io.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "DepthConversion.h"
#include "bands.h"
#include "plx/image.h"
#include "win32/gdiplus.h"

namespace render {

namespace {

// Opens the bytes as a bitmap (decoded on up to `threads` threads) and locks its pixels as
// ARGB; `use` sees them; the bitmap is released.
template <typename Use>
bool WithArgbPixels(std::string bytes, int threads, std::string* reason, Use use) {
  GpBitmap* bitmap = nullptr;
  GpStatus status = plx::CreateBitmapFromBytes(std::move(bytes), &bitmap, threads);
  if (status != Gdiplus::Ok) {
    *reason = DecodeFailure(status);
    return false;
  }
  Gdiplus::BitmapData data;
  std::memset(&data, 0, sizeof data);
  status = GdipBitmapLockBits(bitmap, nullptr, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB,
                              &data);
  if (status != Gdiplus::Ok) {
    *reason = DecodeFailure(status);
    // The guard that releases the bitmap does not exist yet, so this early return disposes of it
    // by hand. There is no lock to undo, since locking is what failed.
    GdipDisposeImage(bitmap);
    return false;
  }
  // What `use` allocates may run out; the bitmap is released either way.
  struct Release {
    GpBitmap* bitmap;
    Gdiplus::BitmapData* data;
    ~Release() {
      // The order matters: the pixels must be unlocked while the bitmap still exists.
      GdipBitmapUnlockBits(bitmap, data);
      GdipDisposeImage(bitmap);
    }
  } release{bitmap, &data};
  // The pixel pointer is valid only during this call; the callback must copy what it wants to
  // keep.
  use((int)data.Width, (int)data.Height, data.Scan0, (ptrdiff_t)data.Stride);
  return true;
}

bool PngEncoder(CLSID* clsid) {
  static std::once_flag once;
  static bool found = false;
  static CLSID png;
  // Several threads may encode at once, and call_once makes the others wait until the search is
  // over. A search that finds nothing is remembered as well and not repeated.
  std::call_once(once, [] {
    UINT count = 0, size = 0;
    if (GdipGetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return;
    // The size is in bytes and exceeds count times the structure's size, because the strings the
    // entries point to lie in the same buffer. The class id is therefore copied out before the
    // buffer goes.
    std::vector<unsigned char> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (GdipGetImageEncoders(count, size, codecs) != Gdiplus::Ok) return;
    for (UINT i = 0; i < count; ++i) {
      if (codecs[i].MimeType != nullptr && std::wcscmp(codecs[i].MimeType, L"image/png") == 0) {
        png = codecs[i].Clsid;
        found = true;
      }
    }
  });
  if (found) *clsid = png;
  return found;
}

}  // namespace

std::string DecodeFailure(GpStatus status) {
  switch (status) {
    case Gdiplus::UnknownImageFormat:
      return "not an image the reader knows";
    case Gdiplus::InvalidParameter:
      return "damaged or cut short";
    case Gdiplus::ValueOverflow:
      return "too large a picture";
    case Gdiplus::OutOfMemory:
      return kNotEnoughMemory;
    default:
      return "cannot be read (status " + std::to_string((int)status) + ")";
  }
}

bool StartImageLayer(std::string* reason) {
  // The token is not kept, so nothing here can shut the layer down again; it stays up until the
  // process ends.
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) {
    *reason = "the image layer does not start";
    return false;
  }
  return true;
}

bool DecodeDepth(std::string bytes, DepthMap* out, std::string* reason, int threads) {
  return WithArgbPixels(
      std::move(bytes), threads, reason,
      [out, threads](int w, int h, const void* scan0, ptrdiff_t stride) {
        // Sized before the bands start, so that the threads write into one buffer that no longer
        // moves.
        out->pixels.Resize((size_t)w * (size_t)h);
        out->width = w;
        out->height = h;
        // The depth buffer is bottom-up: picture rows [first, end) fill its rows from
        // h - end.
        DWORD* depth = out->pixels.data();
        InRowBands(h, BandsFor((size_t)w * (size_t)h, threads), [&](int first, int end) {
          // With h = 10, picture rows 0 to 3 go to buffer rows 6 to 9 and rows 4 to 9 to buffer
          // rows 0 to 5, so bands never overlap and need no lock. The signed offset keeps a
          // negative stride working.
          DepthFromArgbRows((const unsigned char*)scan0 + (ptrdiff_t)first * stride, stride, w,
                            end - first, depth + (size_t)(h - end) * (size_t)w);
        });
      });
}

bool DecodePattern(std::string bytes, Pattern* out, std::string* reason) {
  return WithArgbPixels(std::move(bytes), 1, reason,
                        [out](int w, int h, const void* scan0, ptrdiff_t stride) {
                          out->pixels.resize((size_t)w * (size_t)h);
                          out->width = w;
                          out->height = h;
                          // Copied row by row because the stride belongs to the bitmap and need
                          // not equal w * 4, while the pattern's rows follow each other without
                          // gaps.
                          for (int y = 0; y < h; ++y)
                            std::memcpy(&out->pixels[(size_t)y * w],
                                        (const unsigned char*)scan0 + y * stride, (size_t)w * 4);
                        });
}

bool EncodePng(const Picture& p, std::string* bytes, std::string* reason, int threads) {
  CLSID png;
  if (!PngEncoder(&png)) {
    *reason = "the image layer has no PNG encoder";
    return false;
  }
  // The bitmap is made over the picture's own bottom-up rows: the last buffer row is the
  // top of the picture, and a negative stride walks up from there. Nothing is copied.
  const INT stride = -(INT)(p.width * 4);
  // For a picture 3 wide and 2 high the stride is -12 and this points at pixel 3; the next row
  // down then starts at pixel 0. The height must be at least 1.
  BYTE* top = (BYTE*)(p.pixels.data() + (size_t)(p.height - 1) * (size_t)p.width);
  GpBitmap* bitmap = nullptr;
  GpStatus status =
      GdipCreateBitmapFromScan0(p.width, p.height, stride, PixelFormat32bppRGB, top, &bitmap);
  if (status == Gdiplus::Ok) {
    status = plx::SaveImageToBytes(bitmap, &png, nullptr, bytes, threads);
    // Disposed of before returning, since the bitmap only borrows the picture's pixels and must
    // not outlive them.
    GdipDisposeImage(bitmap);
  }
  // Reached by a failed creation as well as a failed save, so both are reported in the same way.
  if (status != Gdiplus::Ok) {
    *reason = status == Gdiplus::OutOfMemory ? kNotEnoughMemory
                                             : "cannot be encoded (status " +
                                                   std::to_string((int)status) + ")";
    return false;
  }
  return true;
}

}  // namespace render
