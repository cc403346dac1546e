#include <cstring>
#include <new>

#include "CGPlexidoscope.h"
#include "DepthConversion.h"
#include "kcg.h"
#include "klog.h"
#include "kwinapi.h"
#include "win32/gdiplus.h"

namespace {

const int kMinSize = 256;
const int kMaxSize = 2048;

int LimitSize(UINT value) {
  if (value < (UINT)kMinSize) return kMinSize;
  if (value > (UINT)kMaxSize) return kMaxSize;
  return (int)value;
}

}  // namespace

bool CGPlexidoscope::LoadDepthImage(HWND hWnd, const char* path) {
  if (path == nullptr) return false;
  if (teardowns > 0) {
    // A load dispatched while a surface is being deleted would replace the depth buffer
    // under the draw thread that is being stopped.
    g_logManager.Log(4, "load depth-file failed(busy) : %s", path);
    return false;
  }
  WCHAR widePath[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH) == 0) {
    g_logManager.Log(4, "load depth-file failed(path) : %s", path);
    return false;
  }

  GpBitmap* bitmap = nullptr;
  SetLastError(0);
  const GpStatus status = GdipCreateBitmapFromFile(widePath, &bitmap);
  const DWORD error = GetLastError();
  const bool memoryShort = error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY;
  if (status == Gdiplus::OutOfMemory || (status == Gdiplus::Win32Error && memoryShort)) {
    // The image object could not be had: nothing has changed. A picture that the reader
    // refuses to decode (too large, damaged, unknown) is a load failure like any other.
    g_logManager.LogSystemError(4, "CGPlexidoscope", 85, error);
    g_logManager.Log(4, "load depth-file failed(%d) : %s", (int)status, path);
    return false;
  }
  UINT imageWidth = 0;
  UINT imageHeight = 0;
  if (status != Gdiplus::Ok || GdipGetImageWidth(bitmap, &imageWidth) != Gdiplus::Ok ||
      GdipGetImageHeight(bitmap, &imageHeight) != Gdiplus::Ok) {
    g_logManager.Log(4, "load depth-file failed(%d) : %s", (int)status, path);
    if (bitmap != nullptr) GdipDisposeImage(bitmap);
    return false;
  }

  const int W = LimitSize(imageWidth);
  const int H = LimitSize(imageHeight);
  // The new buffer is made before the running view is ended, so that a shortage leaves
  // the old stereogram on screen.
  DWORD* depth = new (std::nothrow) DWORD[(size_t)W * (size_t)H];
  if (depth == nullptr) {
    g_logManager.Log(4, "load depth-file failed(memory) : %s", path);
    GdipDisposeImage(bitmap);
    return false;
  }
  // The old draw thread is asked to end now, though it is waited for only below: it
  // notices at its next wake-up, up to a frame period away, and the pixel reads fill that
  // wait. From here on nothing fails, so a running view is never stopped for nothing.
  const bool wasRunning = pcg != nullptr && pcg->_is_running();
  if (wasRunning) pcg->running = 0;

  const int rows = (UINT)H < imageHeight ? H : (int)imageHeight;
  const int cols = (UINT)W < imageWidth ? W : (int)imageWidth;
  // Parts the image does not cover are black, the far plane; the rest is written once, by
  // the reads. Picture rows below the image are the buffer's first rows.
  std::memset(depth, 0, (size_t)(H - rows) * (size_t)W * sizeof(DWORD));
  for (int y = 0; y < rows; ++y) {
    DWORD* row = depth + (size_t)(H - 1 - y) * (size_t)W;
    // The reads fill the row with ARGB values first and one pass over the row turns them
    // into depth: the grey rule then runs several pixels a step instead of once per call.
    for (int x = 0; x < cols; ++x) {
      Gdiplus::ARGB argb = 0xFF000000u;
      if (GdipBitmapGetPixel(bitmap, x, y, &argb) != Gdiplus::Ok) argb = 0xFF000000u;
      row[x] = argb;
    }
    DepthFromArgbRows(row, (ptrdiff_t)cols * (ptrdiff_t)sizeof(DWORD), cols, 1, row);
    if (cols < W) std::memset(row + cols, 0, (size_t)(W - cols) * sizeof(DWORD));
  }
  GdipDisposeImage(bitmap);

  if (wasRunning) {
    DeleteSurface();
    if (FinishEndRequest()) {
      // The window was closed while the old view stopped: the view is ended as asked, and
      // nothing is kept for a window that is gone.
      delete[] depth;
      return false;
    }
  }
  // The draw thread that read the old buffer is gone (or never ran).
  delete[] pDepth;
  pDepth = depth;
  depth_width = W;
  depth_height = H;

  rcView.right = rcView.left + W;
  rcView.bottom = rcView.top + H;
  SetClientSize(hWnd, W, H);

  done = false;
  if (wasRunning) {
    // The new surface takes the client area's actual size, which a small screen may have
    // kept below W x H; StartView fits the depth buffer to it.
    try {
      StartView(hWnd);
    } catch (const char* error) {
      g_logManager.Log(4, "StartView failed : %s", error);
    } catch (const std::bad_alloc&) {
      g_logManager.Log(4, "StartView failed : out of memory");
    }
  }
  return true;
}
