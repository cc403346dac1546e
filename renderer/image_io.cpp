#include "image_io.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "DepthConversion.h"
#include "files.h"
#include "win32/gdiplus.h"
#include "win32/kernel.h"

namespace render {

namespace {

std::wstring Wide(const std::string& path) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring w((size_t)n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &w[0], n);
  w.resize((size_t)n - 1);
  return w;
}

// Why a load failed, in a user's words.
std::string LoadFailure(GpStatus status, DWORD error) {
  switch (status) {
    case Gdiplus::FileNotFound:
      return error == ERROR_PATH_NOT_FOUND ? "no such folder" : "no such file";
    case Gdiplus::Win32Error:
      return error != 0 ? SystemErrorText(error) : "cannot be read";
    case Gdiplus::UnknownImageFormat:
      return "not an image the reader knows";
    case Gdiplus::InvalidParameter:
      return "damaged or cut short";
    case Gdiplus::ValueOverflow:
      return "too large a picture";
    case Gdiplus::OutOfMemory:
      return "out of memory";
    default:
      return "cannot be read (status " + std::to_string((int)status) + ")";
  }
}

// Opens the file and locks its pixels as ARGB; `use` sees them; the bitmap is released.
template <typename Use>
bool WithArgbPixels(const std::string& path, std::string* reason, Use use) {
  if (path.find('\0') != std::string::npos) {
    *reason = "a name with a zero byte";
    return false;
  }
  // A folder reaches the reader as a failure to read; say it plainly.
  if (IsFolder(path)) {
    *reason = "is a folder";
    return false;
  }
  const std::wstring wide = Wide(path);
  GpBitmap* bitmap = nullptr;
  SetLastError(0);
  GpStatus status = GdipCreateBitmapFromFile(wide.c_str(), &bitmap);
  if (status != Gdiplus::Ok) {
    *reason = LoadFailure(status, GetLastError());
    return false;
  }
  UINT w = 0, h = 0;
  GdipGetImageWidth(bitmap, &w);
  GdipGetImageHeight(bitmap, &h);
  Gdiplus::BitmapData data;
  std::memset(&data, 0, sizeof data);
  status = GdipBitmapLockBits(bitmap, nullptr, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB,
                              &data);
  if (status != Gdiplus::Ok) {
    *reason = LoadFailure(status, GetLastError());
    GdipDisposeImage(bitmap);
    return false;
  }
  use((int)data.Width, (int)data.Height, data.Scan0, (ptrdiff_t)data.Stride);
  GdipBitmapUnlockBits(bitmap, &data);
  GdipDisposeImage(bitmap);
  return true;
}

bool PngEncoder(CLSID* clsid) {
  static std::once_flag once;
  static bool found = false;
  static CLSID png;
  std::call_once(once, [] {
    UINT count = 0, size = 0;
    if (GdipGetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return;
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

bool StartImageLayer(std::string* reason) {
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) {
    *reason = "the image layer does not start";
    return false;
  }
  return true;
}

bool LoadDepthFile(const std::string& path, DepthMap* out, std::string* reason) {
  return WithArgbPixels(path, reason, [out](int w, int h, const void* scan0, ptrdiff_t stride) {
    out->width = w;
    out->height = h;
    out->pixels.Resize((size_t)w * (size_t)h);
    DepthFromArgbRows(scan0, stride, w, h, out->pixels.data());
  });
}

bool LoadPatternFile(const std::string& path, Pattern* out, std::string* reason) {
  return WithArgbPixels(path, reason, [out](int w, int h, const void* scan0, ptrdiff_t stride) {
    out->width = w;
    out->height = h;
    out->pixels.resize((size_t)w * (size_t)h);
    for (int y = 0; y < h; ++y)
      std::memcpy(&out->pixels[(size_t)y * w], (const unsigned char*)scan0 + y * stride,
                  (size_t)w * 4);
  });
}

bool SavePngFile(const Picture& p, const std::string& path, std::string* reason) {
  CLSID png;
  if (!PngEncoder(&png)) {
    *reason = "the image layer has no PNG encoder";
    return false;
  }
  // The bitmap is made over the picture's own bottom-up rows: the last buffer row is the
  // top of the picture, and a negative stride walks up from there. Nothing is copied.
  const INT stride = -(INT)(p.width * 4);
  BYTE* top = (BYTE*)(p.pixels.data() + (size_t)(p.height - 1) * (size_t)p.width);
  GpBitmap* bitmap = nullptr;
  GpStatus status =
      GdipCreateBitmapFromScan0(p.width, p.height, stride, PixelFormat32bppRGB, top, &bitmap);
  if (status != Gdiplus::Ok) {
    *reason = LoadFailure(status, GetLastError());
    return false;
  }
  const std::wstring wide = Wide(path);
  SetLastError(0);
  status = GdipSaveImageToFile(bitmap, wide.c_str(), &png, nullptr);
  const DWORD error = GetLastError();
  GdipDisposeImage(bitmap);
  if (status != Gdiplus::Ok) {
    *reason = status == Gdiplus::Win32Error && error != 0 ? SystemErrorText(error)
              : status == Gdiplus::FileNotFound           ? "no such folder"
                                                          : LoadFailure(status, error);
    return false;
  }
  return true;
}

}  // namespace render
