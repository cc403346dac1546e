// The depth loader's whole road on arbitrary bytes as a file: GDI+ opens it by name (file
// read, header screen, decode, handle), the size is limited as the loader limits it, and the
// picture becomes a depth buffer twice, through LockBits rows (DepthFromArgbRows) and through
// one GdipBitmapGetPixel per pixel (DepthFromArgb). The two must agree pixel for pixel, and
// every status must be one that the calls document.
#include <QtGlobal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DepthConversion.h"
#include "common/scratch_file.h"
#include "image/decode.h"
#include "win32/error.h"
#include "win32/gdiplus.h"

namespace {

constexpr int64_t kFuzzArea = int64_t{1} << 22;

const fuzz::ScratchFile& file() {
  static const fuzz::ScratchFile f("plx-fuzz-loader");
  return f;
}

const std::wstring& wide_path() {
  static const std::wstring w = file().path().wstring();
  return w;
}

void start() {
  static const bool started = [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  if (!started) std::abort();
}

int limit(UINT v) {
  return v < 256 ? 256 : v > 2048 ? 2048 : static_cast<int>(v);
}

}  // namespace

// The readers' warnings about damaged files (one or more a run) would fill the log and
// slow every run down.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start();
  {
    const std::string head(reinterpret_cast<const char*>(data), size < 65536 ? size : 65536);
    int64_t area = -1;
    if (plx::image::screen_header(head, size, &area) == Gdiplus::Ok && area > kFuzzArea) return 0;
  }
  file().write(data, size);

  GpBitmap* bitmap = nullptr;
  SetLastError(0);
  const GpStatus status = GdipCreateBitmapFromFile(wide_path().c_str(), &bitmap);
  const DWORD error = GetLastError();
  if (status != Gdiplus::Ok) {
    if (bitmap != nullptr) std::abort();
    switch (status) {
      case Gdiplus::InvalidParameter:
      case Gdiplus::UnknownImageFormat:
        break;
      case Gdiplus::ValueOverflow:  // the bound, never a failed allocation
        if (error != ERROR_NOT_SUPPORTED) std::abort();
        break;
      default:
        std::abort();
    }
    return 0;
  }
  UINT iw = 0, ih = 0;
  if (GdipGetImageWidth(bitmap, &iw) != Gdiplus::Ok ||
      GdipGetImageHeight(bitmap, &ih) != Gdiplus::Ok || iw == 0 || ih == 0 ||
      !plx::image::size_acceptable(iw, ih)) {
    std::abort();
  }
  const int W = limit(iw), H = limit(ih);
  const int cols = static_cast<UINT>(W) < iw ? W : static_cast<int>(iw);
  const int rows = static_cast<UINT>(H) < ih ? H : static_cast<int>(ih);

  Gdiplus::BitmapData locked{};
  const GpRect rect(0, 0, cols, rows);
  if (GdipBitmapLockBits(bitmap, &rect, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB,
                         &locked) != Gdiplus::Ok) {
    std::abort();
  }
  std::vector<DWORD> by_rows(static_cast<size_t>(cols) * rows);
  DepthFromArgbRows(locked.Scan0, locked.Stride, cols, rows, by_rows.data());
  Gdiplus::ARGB during = 0;
  if (GdipBitmapGetPixel(bitmap, 0, 0, &during) != Gdiplus::WrongState) std::abort();
  if (GdipBitmapUnlockBits(bitmap, &locked) != Gdiplus::Ok) std::abort();

  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      Gdiplus::ARGB argb = 0;
      if (GdipBitmapGetPixel(bitmap, x, y, &argb) != Gdiplus::Ok) std::abort();
      // DepthFromArgbRows lays rows bottom-up, as the engine's buffers are.
      if (by_rows[static_cast<size_t>(rows - 1 - y) * cols + x] != DepthFromArgb(argb))
        std::abort();
    }
  }
  Gdiplus::ARGB outside = 0;
  if (GdipBitmapGetPixel(bitmap, static_cast<INT>(iw), 0, &outside) != Gdiplus::InvalidParameter) {
    std::abort();
  }
  if (GdipDisposeImage(bitmap) != Gdiplus::Ok) std::abort();
  return 0;
}
