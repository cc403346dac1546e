// The part of GDI+ that loads pictures: start-up and shut-down, bitmaps decoded from image
// files, their size and their pixels as 32-bit ARGB. Both the C++ classes (namespace
// Gdiplus) and the flat calls they are built on (namespace Gdiplus::DllExports, also visible
// at global scope) are offered.
//
// Said once for the whole header:
// - Paths are wide strings; they are converted back to the narrow code page (UTF-8) and the
//   file is opened by exactly those bytes, whatever the locale.
// - A decoded bitmap is immutable: every read may come from any thread at any time.
// - A pixel is 0xAARRGGBB, not premultiplied; row 0 is the top of the picture.
// - Every call that can fail returns a Status; the flat calls also set the thread's last
//   error (GetLastError) when the reason is a system one.
#pragma once

#include <atomic>
#include <cstddef>

#include "win32/types.h"

namespace Gdiplus {

// Results of every GDI+ call, with their documented numeric values.
enum Status {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
  ProfileNotFound = 21,
};
typedef Status GpStatus;

// A colour as 0xAARRGGBB (alpha in the top byte, blue in the low byte).
typedef DWORD ARGB;
typedef float REAL;

// ---- Start-up and shut-down --------------------------------------------------------

enum DebugEventLevel { DebugEventLevelFatal, DebugEventLevelWarning };

// Receives diagnostic messages; `message` is valid only during the call.
typedef VOID(WINAPI* DebugEventProc)(DebugEventLevel level, CHAR* message);
// With the background thread suppressed, the caller calls the hook once after start-up
// (it fills *token) and the unhook with that token before shut-down.
typedef Status(WINAPI* NotificationHookProc)(ULONG_PTR* token);
typedef VOID(WINAPI* NotificationUnhookProc)(ULONG_PTR token);

struct GdiplusStartupInput {
  UINT GdiplusVersion;                // must be 1
  DebugEventProc DebugEventCallback;  // may be null; never called (no checked build here)
  BOOL SuppressBackgroundThread;      // TRUE: the caller runs the notification hooks
  BOOL SuppressExternalCodecs;        // no effect: only built-in decoders exist

  GdiplusStartupInput(DebugEventProc debugEventCallback = nullptr,
                      BOOL suppressBackgroundThread = FALSE, BOOL suppressExternalCodecs = FALSE)
      : GdiplusVersion(1),
        DebugEventCallback(debugEventCallback),
        SuppressBackgroundThread(suppressBackgroundThread),
        SuppressExternalCodecs(suppressExternalCodecs) {}
};

struct GdiplusStartupOutput {
  NotificationHookProc NotificationHook;  // set only when the background thread is suppressed
  NotificationUnhookProc NotificationUnhook;
};

// Starts the library. On Ok, *token identifies this start-up for GdiplusShutdown; start-ups
// nest, and the library stays up until every token has been shut down. `output` may be
// null unless input->SuppressBackgroundThread is TRUE. Fails with InvalidParameter for a
// null token or input (or a null output when one is required) and with
// UnsupportedGdiplusVersion for a version other than 1. Thread-safe.
Status WINAPI GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                             GdiplusStartupOutput* output);

// Ends the start-up that returned `token`; an unknown or already ended token is ignored.
// Bitmaps still alive stay readable and must still be disposed of.
VOID WINAPI GdiplusShutdown(ULONG_PTR token);

// ---- Flat calls ----------------------------------------------------------------------

// Opaque objects of the flat calls. A GpBitmap is a GpImage. The values are handles: a
// disposed or foreign pointer is refused with InvalidParameter (last error
// ERROR_INVALID_HANDLE), never dereferenced.
class GpImage {};
class GpBitmap : public GpImage {};

namespace DllExports {

// Memory for GDI+ objects; null when it cannot be had (last error ERROR_NOT_ENOUGH_MEMORY).
void* WINAPI GdipAlloc(size_t size);
// Releases memory from GdipAlloc; null is allowed.
void WINAPI GdipFree(void* ptr);

// Decodes the image file at `filename` (BMP, PNG, JPEG, GIF's first frame) into a new
// bitmap in *bitmap, which the caller releases with GdipDisposeImage. On failure *bitmap is
// null and the result says why:
//   InvalidParameter       null argument; a name that is no text (last error
//                          ERROR_NO_UNICODE_TRANSLATION); or a file of a known format that
//                          is damaged, or too short to hold the picture it declares
//   GdiplusNotInitialized  GdiplusStartup has not been called (or everything was shut down)
//   FileNotFound           no file by that name (last error ERROR_FILE_NOT_FOUND, or
//                          ERROR_PATH_NOT_FOUND when a folder on the way is a file)
//   Win32Error             the file exists but cannot be read: a folder, a pipe or device,
//                          no permission (last error ERROR_ACCESS_DENIED), or another system
//                          failure (last error says which)
//   UnknownImageFormat     empty, or not one of the formats above (ICO, SVG, XPM and the
//                          like are refused too)
//   OutOfMemory            the picture is larger than 16384 x 16384 pixels in area (or a
//                          side exceeds 65536), refused from its header before anything is
//                          allocated; or memory ran out (last error ERROR_NOT_ENOUGH_MEMORY)
// A file cut short whose format still yields a picture (BMP) loads: the rows it lacks are
// opaque black. A transparent GIF pixel keeps its palette colour, with alpha 0.
GpStatus WINAPI GdipCreateBitmapFromFile(const WCHAR* filename, GpBitmap** bitmap);
// The same; embedded colour profiles are not applied by this implementation.
GpStatus WINAPI GdipCreateBitmapFromFileICM(const WCHAR* filename, GpBitmap** bitmap);
// The same, as a GpImage.
GpStatus WINAPI GdipLoadImageFromFile(const WCHAR* filename, GpImage** image);
GpStatus WINAPI GdipLoadImageFromFileICM(const WCHAR* filename, GpImage** image);

// The picture's size in pixels (at least 1 each). InvalidParameter for a null or stale
// image or a null output.
GpStatus WINAPI GdipGetImageWidth(GpImage* image, UINT* width);
GpStatus WINAPI GdipGetImageHeight(GpImage* image, UINT* height);

// The pixel at column x, row y (row 0 at the top) as 0xAARRGGBB, not premultiplied.
// InvalidParameter when x or y is outside the picture, for a null output, or for a null or
// stale bitmap; *color is left alone then. Cheap: meant to be called for every pixel.
GpStatus WINAPI GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color);

// Releases the image; its handle is dead afterwards. InvalidParameter for a null, stale or
// already disposed image.
GpStatus WINAPI GdipDisposeImage(GpImage* image);

}  // namespace DllExports

// ---- Classes -------------------------------------------------------------------------

// A colour value; the default is opaque black.
class Color {
 public:
  Color() : Argb(0xFF000000u) {}
  Color(BYTE r, BYTE g, BYTE b) : Argb(MakeARGB(255, r, g, b)) {}
  Color(BYTE a, BYTE r, BYTE g, BYTE b) : Argb(MakeARGB(a, r, g, b)) {}
  Color(ARGB argb) : Argb(argb) {}

  BYTE GetAlpha() const { return static_cast<BYTE>(Argb >> AlphaShift); }
  BYTE GetA() const { return GetAlpha(); }
  BYTE GetRed() const { return static_cast<BYTE>(Argb >> RedShift); }
  BYTE GetR() const { return GetRed(); }
  BYTE GetGreen() const { return static_cast<BYTE>(Argb >> GreenShift); }
  BYTE GetG() const { return GetGreen(); }
  BYTE GetBlue() const { return static_cast<BYTE>(Argb >> BlueShift); }
  BYTE GetB() const { return GetBlue(); }
  ARGB GetValue() const { return Argb; }
  VOID SetValue(ARGB argb) { Argb = argb; }

  static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
    return (static_cast<ARGB>(a) << AlphaShift) | (static_cast<ARGB>(r) << RedShift) |
           (static_cast<ARGB>(g) << GreenShift) | (static_cast<ARGB>(b) << BlueShift);
  }

  enum { AlphaShift = 24, RedShift = 16, GreenShift = 8, BlueShift = 0 };
  enum : ARGB {
    AlphaMask = 0xff000000u,
    RedMask = 0x00ff0000u,
    GreenMask = 0x0000ff00u,
    BlueMask = 0x000000ffu
  };
  enum : ARGB { Black = 0xFF000000u, White = 0xFFFFFFFFu, Transparent = 0x00FFFFFFu };

 protected:
  ARGB Argb;
};

// GDI+ objects are allocated with GdipAlloc: `new` gives null when memory is short (last
// error ERROR_NOT_ENOUGH_MEMORY) instead of throwing, so callers test the pointer.
class GdiplusBase {
 public:
  static void* operator new(size_t size) noexcept { return DllExports::GdipAlloc(size); }
  static void* operator new[](size_t size) noexcept { return DllExports::GdipAlloc(size); }
  static void operator delete(void* ptr) noexcept { DllExports::GdipFree(ptr); }
  static void operator delete[](void* ptr) noexcept { DllExports::GdipFree(ptr); }
};

// A decoded picture. Not copyable. Every method records its result, which GetLastStatus
// reports (and resets to Ok); safe to use from several threads at once.
class Image : public GdiplusBase {
 public:
  // Decodes a file as GdipLoadImageFromFile does; null only when the object itself cannot
  // be allocated. Check GetLastStatus of the result. The caller deletes it.
  static Image* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);

  virtual ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // The size in pixels; 0 when the picture did not load.
  UINT GetWidth();
  UINT GetHeight();
  // The result of the most recent failing call on this object (Ok if none since the last
  // GetLastStatus); a picture that did not load keeps reporting its load failure.
  Status GetLastStatus() const;

 protected:
  Image() : nativeImage(nullptr), lastResult(Ok), loadStatus(Ok) {}
  Image(GpImage* image, Status status);
  Status SetStatus(Status status) const;
  VOID SetNativeImage(GpImage* image) { nativeImage = image; }

  GpImage* nativeImage;  // owned; null when loading failed
  mutable std::atomic<int> lastResult;
  Status loadStatus;
};

class Bitmap : public Image {
 public:
  // Decodes the file at `filename`; check GetLastStatus (the codes of
  // GdipCreateBitmapFromFile). Embedded colour profiles are not applied.
  Bitmap(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
  // As the constructor, allocated with GdipAlloc; null only when allocation fails.
  static Bitmap* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);

  // The pixel at (x, y), row 0 at the top; InvalidParameter outside the picture or for a
  // null color, which is then left alone.
  Status GetPixel(INT x, INT y, Color* color);
};

}  // namespace Gdiplus

// The flat calls and their types at global scope too, as C code names them.
using Gdiplus::GpBitmap;
using Gdiplus::GpImage;
using Gdiplus::GpStatus;
using Gdiplus::DllExports::GdipAlloc;
using Gdiplus::DllExports::GdipBitmapGetPixel;
using Gdiplus::DllExports::GdipCreateBitmapFromFile;
using Gdiplus::DllExports::GdipCreateBitmapFromFileICM;
using Gdiplus::DllExports::GdipDisposeImage;
using Gdiplus::DllExports::GdipFree;
using Gdiplus::DllExports::GdipGetImageHeight;
using Gdiplus::DllExports::GdipGetImageWidth;
using Gdiplus::DllExports::GdipLoadImageFromFile;
using Gdiplus::DllExports::GdipLoadImageFromFileICM;
