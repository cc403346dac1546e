// The part of GDI+ that loads and writes pictures: start-up and shut-down, bitmaps decoded
// from image files or made over pixel memory, their size, their pixels one at a time or a
// rectangle at a time (LockBits), and PNG files written from them. Both the C++ classes
// (namespace Gdiplus) and the flat calls they are built on (namespace Gdiplus::DllExports,
// also visible at global scope) are offered.
//
// Said once for the whole header:
// - Paths are wide strings; they are converted back to the narrow code page (UTF-8) and the
//   file is opened by exactly those bytes, whatever the locale.
// - A bitmap may be read from any thread at any time while it is not locked. Writing (a
//   write lock, or the caller's own memory under a bitmap made over it) must not overlap
//   with reads of the same pixels.
// - A pixel is 0xAARRGGBB, not premultiplied; row 0 is the top of the picture.
// - Every call that can fail returns a Status; the flat calls also set the thread's last
//   error (GetLastError) when the reason is a system one.
// - Two statuses tell size apart from memory: ValueOverflow (last error ERROR_NOT_SUPPORTED)
//   is a picture larger than this library decodes or makes, refused from its header before
//   anything is allocated; OutOfMemory (last error ERROR_NOT_ENOUGH_MEMORY) is memory that
//   could not be had.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "win32/types.h"

#ifndef PLX_GUID_DEFINED
#define PLX_GUID_DEFINED
// A 128-bit identifier, as COM lays it out (used here for codec identifiers).
struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
typedef GUID CLSID;
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
#endif

namespace plx {
// Failures pending in the test-only fault switch (win32/testing.h); read by the inline
// pixel call so that a pending failure still reaches the out-of-line path.
extern std::atomic<int> g_pending_fault_count;
}  // namespace plx

// Pixel formats by their documented values: index in the low byte, bits per pixel in the
// second, flags above (indexed 0x10000, GDI 0x20000, alpha 0x40000, premultiplied 0x80000,
// canonical 0x200000).
typedef INT PixelFormat;
#define PixelFormatIndexed 0x00010000
#define PixelFormatGDI 0x00020000
#define PixelFormatAlpha 0x00040000
#define PixelFormatPAlpha 0x00080000
#define PixelFormatCanonical 0x00200000
#define PixelFormatUndefined 0
#define PixelFormatDontCare 0
#define PixelFormat24bppRGB 0x00021808
#define PixelFormat32bppRGB 0x00022009
#define PixelFormat32bppARGB 0x0026200A
#define PixelFormat32bppPARGB 0x000E200B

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

// Bits per pixel of a format (its second byte).
inline UINT GetPixelFormatSize(PixelFormat format) {
  return (static_cast<UINT>(format) >> 8) & 0xFFu;
}

// A rectangle by its corner and size; it covers columns X .. X + Width - 1 and rows
// Y .. Y + Height - 1.
class Rect {
 public:
  Rect() : X(0), Y(0), Width(0), Height(0) {}
  Rect(INT x, INT y, INT width, INT height) : X(x), Y(y), Width(width), Height(height) {}
  INT X;
  INT Y;
  INT Width;
  INT Height;
};
typedef Rect GpRect;

// How LockBits gives access (flags, combined with |).
enum ImageLockMode {
  ImageLockModeRead = 0x0001,
  ImageLockModeWrite = 0x0002,
  ImageLockModeUserInputBuf = 0x0004,  // Scan0 and Stride of the BitmapData are the caller's
};

// A locked rectangle: Width x Height pixels of PixelFormat, row r at Scan0 + r * Stride
// bytes (Stride may be negative). Reserved belongs to the library between lock and unlock.
class BitmapData {
 public:
  UINT Width;
  UINT Height;
  INT Stride;
  ::PixelFormat PixelFormat;
  VOID* Scan0;
  UINT_PTR Reserved;
};

// A codec's description. The strings and signature bytes live in the same buffer as the
// array that GdipGetImageEncoders fills.
class ImageCodecInfo {
 public:
  CLSID Clsid;
  GUID FormatID;
  const WCHAR* CodecName;
  const WCHAR* DllName;
  const WCHAR* FormatDescription;
  const WCHAR* FilenameExtension;
  const WCHAR* MimeType;
  DWORD Flags;
  DWORD Version;
  DWORD SigCount;
  DWORD SigSize;
  const BYTE* SigPattern;
  const BYTE* SigMask;
};

// Codec flags.
enum ImageCodecFlags {
  ImageCodecFlagsEncoder = 0x00000001,
  ImageCodecFlagsDecoder = 0x00000002,
  ImageCodecFlagsSupportBitmap = 0x00000004,
  ImageCodecFlagsBuiltin = 0x00010000,
};

// Parameters for an encoder. The PNG encoder takes none; any given are ignored.
class EncoderParameter {
 public:
  GUID Guid;
  ULONG NumberOfValues;
  ULONG Type;
  VOID* Value;
};
class EncoderParameters {
 public:
  UINT Count;
  EncoderParameter Parameter[1];
};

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

// The largest picture area decoded from a file or allocated by GdipCreateBitmapFromScan0:
// 8192 x 8192 pixels, or any other shape of that many (a side at most 65536). A picture at
// the bound takes 256 MiB as ARGB and decodes in about a second; with the file's own bytes
// and the reader's work memory the process stays well within a GiB.
constexpr int64_t kMaxDecodedPixels = int64_t{8192} * 8192;

namespace DllExports {

// Memory for GDI+ objects; null when it cannot be had (last error ERROR_NOT_ENOUGH_MEMORY).
void* WINAPI GdipAlloc(size_t size);
// Releases memory from GdipAlloc; null is allowed.
void WINAPI GdipFree(void* ptr);

// Decodes the image file at `filename` (BMP, PNG, JPEG, GIF's first frame, binary and text
// PBM/PGM/PPM, binary PAM) into a new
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
//   ValueOverflow          the picture is larger than kMaxDecodedPixels in area (or a side
//                          exceeds 65536), a PNG's rows hold more sample bytes than its
//                          decoder takes (256 MiB for 8-bit greyscale/RGB/RGBA, 128 MiB at
//                          16 bits, 64 MiB for interlaced, palette, grey+alpha or fewer than
//                          8 bits), a GIF beyond half the area, or the file exceeds
//                          512 MiB: refused from its header and
//                          size before the picture is allocated (last error
//                          ERROR_NOT_SUPPORTED)
//   OutOfMemory            memory ran out, anywhere in the decode (last error
//                          ERROR_NOT_ENOUGH_MEMORY)
// A file whose picture data ends before its header says it should (cut off, or still being
// written) is damaged, in every format: no part of a picture ever loads. So is a PNG with a
// damaged critical chunk (its end chunk too) and a JPEG whose data libjpeg finds corrupt.
// Samples deeper than 8 bits (16-bit PNG, Netpbm and PAM of any maxval) become the nearest
// 8-bit value, the same from every format. A transparent GIF pixel keeps its palette
// colour, with alpha 0. The readers' warnings are never printed.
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

// The pixel format of the picture: PixelFormat32bppARGB for every decoded file, the format
// it was made with for a bitmap from GdipCreateBitmapFromScan0.
GpStatus WINAPI GdipGetImagePixelFormat(GpImage* image, PixelFormat* format);

// The pixel at column x, row y (row 0 at the top) as 0xAARRGGBB, not premultiplied.
// InvalidParameter when x or y is outside the picture, for a null output, or for a null or
// stale bitmap; WrongState while the bitmap is locked; *color is left alone then. Cheap:
// meant to be called for every pixel (defined inline below).
inline GpStatus WINAPI GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color);

// A bitmap of width x height pixels of `format` (PixelFormat24bppRGB, 32bppRGB or 32bppARGB;
// another format gives NotImplemented). With scan0, the bitmap is made over the caller's
// memory: row r at scan0 + r * stride bytes, stride a multiple of 4 (negative for rows
// bottom-up) and long enough for a row; the memory must outlive the bitmap. Without scan0
// the pixels are allocated, zero (transparent black), and stride is ignored.
// InvalidParameter for a size below 1, a bad stride or a null output; ValueOverflow for an
// allocated picture beyond the size bound; OutOfMemory when memory runs out.
GpStatus WINAPI GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format,
                                          BYTE* scan0, GpBitmap** bitmap);

// Locks the rectangle `rect` (null: the whole picture) for reading, writing or both, and
// describes it in *data as pixels of `format` (PixelFormat24bppRGB, 32bppRGB, 32bppARGB or
// 32bppPARGB). Where the bitmap already holds that format the data points into the bitmap
// itself; otherwise into a converted copy, which a write lock converts back at unlock. With
// ImageLockModeUserInputBuf the caller gives Scan0 and Stride in *data and the pixels are
// copied there (and back from there at unlock, for a write lock). One lock at a time:
// WrongState when the bitmap is already locked. InvalidParameter for a rectangle not wholly
// inside the picture or empty, no read or write flag, a null data, a null or stale bitmap;
// NotImplemented for another format; OutOfMemory when a copy cannot be had.
GpStatus WINAPI GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags,
                                   PixelFormat format, BitmapData* data);
// Ends the lock that *data describes; a write lock's pixels are in the bitmap afterwards.
// WrongState when the bitmap is not locked; InvalidParameter for a null data or bitmap.
GpStatus WINAPI GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* data);

// How many encoders there are and how many bytes GdipGetImageEncoders needs for them.
GpStatus WINAPI GdipGetImageEncodersSize(UINT* numEncoders, UINT* size);
// Fills `encoders` (a buffer of `size` bytes) with the numEncoders descriptions; the one
// encoder is PNG (MimeType L"image/png"). InvalidParameter for a null buffer; GenericError
// when the count or size is not what GdipGetImageEncodersSize says.
GpStatus WINAPI GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders);

// Writes the picture to `filename` with the encoder `clsidEncoder` (the PNG one), replacing
// any file there. The PNG is 8-bit greyscale when every pixel is opaque grey (1-bit when
// every pixel is black or white and that makes the smaller file), RGB when every pixel is
// opaque, RGBA otherwise. InvalidParameter for a null argument or a name that is
// no text; UnknownImageFormat for an encoder not offered; WrongState while the bitmap is
// locked; FileNotFound when a folder on the way is missing (ERROR_PATH_NOT_FOUND);
// Win32Error when the file cannot be created or written (last error: ERROR_ACCESS_DENIED,
// ERROR_DISK_FULL, ERROR_WRITE_FAULT); a partly written file is removed.
GpStatus WINAPI GdipSaveImageToFile(GpImage* image, const WCHAR* filename,
                                    const CLSID* clsidEncoder,
                                    const EncoderParameters* encoderParams);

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
  // The pixel format (GdipGetImagePixelFormat); PixelFormatUndefined when it did not load.
  PixelFormat GetPixelFormat();
  // Writes the picture as GdipSaveImageToFile does.
  Status Save(const WCHAR* filename, const CLSID* clsidEncoder,
              const EncoderParameters* encoderParams = nullptr);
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
  // A bitmap over the caller's memory, or allocated when scan0 is null
  // (GdipCreateBitmapFromScan0); check GetLastStatus.
  Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0);
  // A zeroed bitmap of its own memory.
  Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);

  // GdipBitmapLockBits and GdipBitmapUnlockBits.
  Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* lockedBitmapData);
  Status UnlockBits(BitmapData* lockedBitmapData);

  // The pixel at (x, y), row 0 at the top; InvalidParameter outside the picture or for a
  // null color, which is then left alone.
  Status GetPixel(INT x, INT y, Color* color);
};

// The encoder list (GdipGetImageEncodersSize, GdipGetImageEncoders).
inline Status GetImageEncodersSize(UINT* numEncoders, UINT* size) {
  return DllExports::GdipGetImageEncodersSize(numEncoders, size);
}
inline Status GetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders) {
  return DllExports::GdipGetImageEncoders(numEncoders, size, encoders);
}

// ---- The inline pixel read ---------------------------------------------------------------

namespace detail {

// What this thread last read pixels from: a bitmap whose pixels are 32-bit ARGB already.
// Its fields are of types that the caller's stores of pixel values (DWORD) cannot alias,
// so a loop of reads keeps them in registers; only the generation is loaded every call.
struct PixelMemo {
  const void* handle;  // null: nothing memoised
  uint64_t generation;
  const ARGB* pixels;  // row 0
  int64_t stride;      // in pixels
  uint64_t width;
  uint64_t height;
};
extern __thread PixelMemo t_pixel_memo __attribute__((tls_model("initial-exec")));
// Moves on whenever a memo anywhere may have gone stale: a disposal, a lock.
extern std::atomic<uint64_t> g_pixel_generation;

// The whole call, with the handle look-up; it memoises what it found when it can. The pixel
// comes back by value, so that the caller's variable never has its address taken.
struct PixelResult {
  GpStatus status;
  ARGB color;
};
PixelResult WINAPI BitmapGetPixelSlow(GpBitmap* bitmap, INT x, INT y, bool has_output);

}  // namespace detail

inline GpStatus WINAPI DllExports::GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y,
                                                      ARGB* color) {
  const detail::PixelMemo& memo = detail::t_pixel_memo;
  const uint64_t ux = static_cast<uint64_t>(static_cast<int64_t>(x));
  const uint64_t uy = static_cast<uint64_t>(static_cast<int64_t>(y));
  // One branch for all the checks. A memo that was never made has generation 0, which the
  // counter never holds, so a null handle never passes.
  const bool memoised =
      (memo.handle == bitmap) & (ux < memo.width) & (uy < memo.height) &
      (memo.generation == detail::g_pixel_generation.load(std::memory_order_relaxed)) &
      (plx::g_pending_fault_count.load(std::memory_order_relaxed) == 0) & (color != nullptr);
  if (__builtin_expect(memoised, 1)) {
    *color = memo.pixels[static_cast<int64_t>(uy) * memo.stride + static_cast<int64_t>(ux)];
    return Ok;
  }
  const detail::PixelResult r = detail::BitmapGetPixelSlow(bitmap, x, y, color != nullptr);
  if (r.status == Ok) *color = r.color;
  return r.status;
}

}  // namespace Gdiplus

// The flat calls and their types at global scope too, as C code names them.
using Gdiplus::GpBitmap;
using Gdiplus::GpImage;
using Gdiplus::GpRect;
using Gdiplus::GpStatus;
using Gdiplus::DllExports::GdipAlloc;
using Gdiplus::DllExports::GdipBitmapGetPixel;
using Gdiplus::DllExports::GdipBitmapLockBits;
using Gdiplus::DllExports::GdipBitmapUnlockBits;
using Gdiplus::DllExports::GdipCreateBitmapFromFile;
using Gdiplus::DllExports::GdipCreateBitmapFromScan0;
using Gdiplus::DllExports::GdipGetImageEncoders;
using Gdiplus::DllExports::GdipGetImageEncodersSize;
using Gdiplus::DllExports::GdipGetImagePixelFormat;
using Gdiplus::DllExports::GdipSaveImageToFile;
using Gdiplus::DllExports::GdipCreateBitmapFromFileICM;
using Gdiplus::DllExports::GdipDisposeImage;
using Gdiplus::DllExports::GdipFree;
using Gdiplus::DllExports::GdipGetImageHeight;
using Gdiplus::DllExports::GdipGetImageWidth;
using Gdiplus::DllExports::GdipLoadImageFromFile;
using Gdiplus::DllExports::GdipLoadImageFromFileICM;
