// The flat GDI+ calls. Bitmaps live in a handle registry; a pixel read finds its bitmap
// through a per-thread memo of the last handle used, so reading every pixel of a picture
// costs no lock and no map search per pixel.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "core/fault.h"
#include "core/handle_registry.h"
#include "image/decode.h"
#include "image/file_bytes.h"
#include "image/state.h"
#include "win32/error.h"
#include "win32/gdiplus.h"

namespace plx::image {

namespace {

using Gdiplus::Status;

constexpr HandleKind kImageKind = HandleKind::Other;
// Enough for every header that declares a size near the start of the file.
constexpr size_t kHeadBytes = 64 * 1024;

HandleRegistry& registry() {
  static HandleRegistry* r = new HandleRegistry;  // outlives every static destructor
  return *r;
}

// Bumped after every disposal, so that a memo made before it is not trusted again.
std::atomic<uint64_t> g_disposals{0};

// The memo is two parts: a plain record that the pixel path reads (no constructor, no
// destructor, so no per-access guard) and an owner that keeps the memoised picture alive.
// A disposed picture is released by this thread's next lookup, or when the thread ends.
struct Memo {
  const void* handle;
  uint64_t disposals;
  const DecodedImage* image;
};
thread_local Memo t_memo;
thread_local std::shared_ptr<const DecodedImage> t_memo_owner;

void forget_memo() {
  t_memo = Memo{nullptr, 0, nullptr};
  t_memo_owner.reset();
}

__attribute__((noinline)) const DecodedImage* find_image_slow(const void* handle,
                                                              uint64_t disposals) {
  forget_memo();
  if (handle == nullptr) return nullptr;
  std::shared_ptr<const DecodedImage> image =
      registry().find_as<const DecodedImage>(handle, kImageKind);
  if (!image) return nullptr;
  t_memo = Memo{handle, disposals, image.get()};
  t_memo_owner = std::move(image);
  return t_memo.image;
}

inline const DecodedImage* find_image(const void* handle) {
  const uint64_t disposals = g_disposals.load(std::memory_order_acquire);
  const Memo& memo = t_memo;
  if (memo.handle == handle && memo.disposals == disposals && handle != nullptr) {
    return memo.image;
  }
  return find_image_slow(handle, disposals);
}

Status fail(Status status, DWORD error) {
  if (error != 0) SetLastError(error);
  return status;
}

Status bad_handle() {
  return fail(Gdiplus::InvalidParameter, ERROR_INVALID_HANDLE);
}

Status load(const WCHAR* filename, void** out) {
  if (filename == nullptr) return Gdiplus::InvalidParameter;
  if (!gdiplus_started()) return Gdiplus::GdiplusNotInitialized;
  std::string path;
  const DWORD conversion = narrow_path(filename, &path);
  if (conversion == ERROR_NO_UNICODE_TRANSLATION) {
    return fail(Gdiplus::InvalidParameter, conversion);
  }
  if (conversion != 0) return fail(Gdiplus::Win32Error, conversion);

  size_t total = 0;
  FileRead head = read_file_head(path, kHeadBytes, &total);
  if (head.status != Gdiplus::Ok) return fail(head.status, head.error);
  // Refuse non-images and pictures declared too large from the head alone, so that neither
  // a huge file nor a huge declared size costs more than a look at its first bytes.
  const Status screened = screen_header(head.bytes, total);
  if (screened != Gdiplus::Ok) {
    return fail(screened, screened == Gdiplus::OutOfMemory ? ERROR_NOT_ENOUGH_MEMORY : 0);
  }
  if (total > kMaxFileBytes) return fail(Gdiplus::OutOfMemory, ERROR_NOT_ENOUGH_MEMORY);
  std::string bytes;
  if (total > head.bytes.size()) {
    FileRead whole = read_file_head(path, kMaxFileBytes, &total);
    if (whole.status != Gdiplus::Ok) return fail(whole.status, whole.error);
    bytes = std::move(whole.bytes);
  } else {
    bytes = std::move(head.bytes);
  }
  DecodeResult decoded = decode(std::move(bytes));
  if (decoded.status != Gdiplus::Ok) return fail(decoded.status, decoded.error);
  *out = registry().add(kImageKind, std::const_pointer_cast<DecodedImage>(decoded.image));
  return Gdiplus::Ok;
}

// Keeps exceptions (memory running out inside the readers or the registry) from crossing
// the C-style interface.
Status load_guarded(const WCHAR* filename, void** out) {
  *out = nullptr;
  try {
    return load(filename, out);
  } catch (const std::bad_alloc&) {
    return fail(Gdiplus::OutOfMemory, ERROR_NOT_ENOUGH_MEMORY);
  } catch (...) {
    return Gdiplus::GenericError;
  }
}

}  // namespace

}  // namespace plx::image

namespace Gdiplus::DllExports {

void* WINAPI GdipAlloc(size_t size) {
  PLX_FAULT_POINT("GdipAlloc", nullptr);
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

void WINAPI GdipFree(void* ptr) {
  std::free(ptr);
}

GpStatus WINAPI GdipCreateBitmapFromFile(const WCHAR* filename, GpBitmap** bitmap) {
  PLX_FAULT_POINT("GdipCreateBitmapFromFile", Win32Error);
  if (bitmap == nullptr) return InvalidParameter;
  void* handle = nullptr;
  const Status s = plx::image::load_guarded(filename, &handle);
  *bitmap = static_cast<GpBitmap*>(handle);
  return s;
}

GpStatus WINAPI GdipCreateBitmapFromFileICM(const WCHAR* filename, GpBitmap** bitmap) {
  PLX_FAULT_POINT("GdipCreateBitmapFromFileICM", Win32Error);
  return GdipCreateBitmapFromFile(filename, bitmap);
}

GpStatus WINAPI GdipLoadImageFromFile(const WCHAR* filename, GpImage** image) {
  PLX_FAULT_POINT("GdipLoadImageFromFile", Win32Error);
  if (image == nullptr) return InvalidParameter;
  void* handle = nullptr;
  const Status s = plx::image::load_guarded(filename, &handle);
  *image = static_cast<GpImage*>(static_cast<GpBitmap*>(handle));
  return s;
}

GpStatus WINAPI GdipLoadImageFromFileICM(const WCHAR* filename, GpImage** image) {
  PLX_FAULT_POINT("GdipLoadImageFromFileICM", Win32Error);
  return GdipLoadImageFromFile(filename, image);
}

GpStatus WINAPI GdipGetImageWidth(GpImage* image, UINT* width) {
  PLX_FAULT_POINT("GdipGetImageWidth", Win32Error);
  if (width == nullptr) return InvalidParameter;
  const plx::image::DecodedImage* img = plx::image::find_image(image);
  if (img == nullptr) return plx::image::bad_handle();
  *width = static_cast<UINT>(img->width());
  return Ok;
}

GpStatus WINAPI GdipGetImageHeight(GpImage* image, UINT* height) {
  PLX_FAULT_POINT("GdipGetImageHeight", Win32Error);
  if (height == nullptr) return InvalidParameter;
  const plx::image::DecodedImage* img = plx::image::find_image(image);
  if (img == nullptr) return plx::image::bad_handle();
  *height = static_cast<UINT>(img->height());
  return Ok;
}

GpStatus WINAPI GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color) {
  PLX_FAULT_POINT("GdipBitmapGetPixel", Win32Error);
  if (color == nullptr) return InvalidParameter;
  const plx::image::DecodedImage* img = plx::image::find_image(static_cast<GpImage*>(bitmap));
  if (img == nullptr) return plx::image::bad_handle();
  if (x < 0 || y < 0 || x >= img->width() || y >= img->height()) return InvalidParameter;
  *color = img->pixel(x, y);
  return Ok;
}

GpStatus WINAPI GdipDisposeImage(GpImage* image) {
  PLX_FAULT_POINT("GdipDisposeImage", Win32Error);
  if (image == nullptr) return InvalidParameter;
  if (!plx::image::registry().remove(image, plx::image::kImageKind)) {
    return plx::image::bad_handle();
  }
  plx::image::g_disposals.fetch_add(1, std::memory_order_release);
  // This thread's memo would otherwise hold the pixels until its next call.
  if (plx::image::t_memo.handle == image) plx::image::forget_memo();
  return Ok;
}

}  // namespace Gdiplus::DllExports
