// The flat GDI+ calls, and their forms for pictures held in memory (plx/image.h), which
// share their roads: a file is read and then decoded as bytes are. Bitmaps live in a handle
// registry. A pixel read of a 32-bit ARGB
// bitmap is answered inline (gdiplus.h) from a per-thread memo of the last bitmap read;
// everything else finds its bitmap through a second memo of the same kind, so reading every
// pixel of a picture costs no lock and no map search per pixel.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/fault.h"
#include "core/handle_registry.h"
#include "image/bitmap.h"
#include "image/decode.h"
#include "image/file_bytes.h"
#include "image/memory.h"
#include "image/needs.h"
#include "image/png_encode.h"
#include "image/state.h"
#include "image/thread_slot.h"
#include "plx/image.h"
#include "win32/error.h"
#include "win32/gdiplus.h"

namespace Gdiplus::detail {
// The initial-exec model reaches the variable at a fixed offset from the thread pointer, without a
// call to find it. The price is that it needs room in the static TLS block set up at program
// start.
__thread PixelMemo t_pixel_memo __attribute__((tls_model("initial-exec")));
// Starts at 1, so a memo cleared to generation 0 does not match it. GdipDisposeImage raises it,
// which makes the memos of all threads stale at once.
std::atomic<uint64_t> g_pixel_generation{1};
}  // namespace Gdiplus::detail

namespace plx::image {

namespace {

using Gdiplus::Status;
using Gdiplus::detail::g_pixel_generation;
using Gdiplus::detail::t_pixel_memo;

// Adding, finding and removing must name the same kind, or a bitmap's handle would not be
// recognised.
constexpr HandleKind kImageKind = HandleKind::Other;
// Enough for every header that declares a size near the start of the file.
constexpr size_t kHeadBytes = 64 * 1024;

HandleRegistry& registry() {
  static HandleRegistry* r = new HandleRegistry;  // outlives every static destructor
  return *r;
}

// The memo of the last bitmap looked up: a plain record (no constructor, no destructor, so
// no per-access guard) and an owner that keeps the object alive while either memo names it
// (in a thread slot: a thread's first look-up costs no allocation, which could fail). A
// disposed bitmap is released by this thread's next lookup, or when the thread ends.
struct Memo {
  const void* handle;
  // The value of g_pixel_generation read before the look-up; any other current value makes the
  // record stale.
  uint64_t generation;
  // Not owning: valid only while the shared_ptr in memo_owner holds the same bitmap.
  BitmapObject* object;
};
thread_local Memo t_memo;
ThreadSlot<std::shared_ptr<BitmapObject>>& memo_owner() {
  static ThreadSlot<std::shared_ptr<BitmapObject>> slot;  // made before any use
  return slot;
}

// Both memos are cleared before the owner lets go, because they point into the bitmap that its
// reset may destroy.
void forget_memo() {
  t_memo = Memo{nullptr, 0, nullptr};
  t_pixel_memo = Gdiplus::detail::PixelMemo{};
  if (std::shared_ptr<BitmapObject>* owner = memo_owner().find()) owner->reset();
}

// Kept out of line so that the hit path in find_bitmap stays small. The old memo goes first, so a
// failed look-up leaves nothing behind and the previous bitmap is released either way. The pointer
// returned is borrowed from this thread's owner slot: a later look-up that misses the memo may
// free the bitmap under it.
__attribute__((noinline)) BitmapObject* find_slow(const void* handle, uint64_t generation) {
  forget_memo();
  if (handle == nullptr) return nullptr;
  std::shared_ptr<BitmapObject>* owner = memo_owner().get();
  if (owner == nullptr) return nullptr;
  std::shared_ptr<BitmapObject> object = registry().find_as<BitmapObject>(handle, kImageKind);
  if (!object) return nullptr;
  // Filled before the move below, which leaves `object` empty; the result is taken from the memo
  // for the same reason.
  t_memo = Memo{handle, generation, object.get()};
  *owner = std::move(object);
  return t_memo.object;
}

// The generation is read before the look-up, so that a lock or disposal after it leaves the
// memo stale rather than trusted.
inline BitmapObject* find_bitmap(const void* handle, uint64_t generation) {
  const Memo& memo = t_memo;
  // Disposing any bitmap costs the others one slow look-up: a memo made at generation 5 no longer
  // matches once some thread has raised the count to 6, and find_slow then renews it. The null
  // test keeps a cleared memo from answering for a null handle.
  if (memo.handle == handle && memo.generation == generation && handle != nullptr) {
    return memo.object;
  }
  return find_slow(handle, generation);
}

inline BitmapObject* find_bitmap(const void* handle) {
  // The acquire pairs with the increment in GdipDisposeImage: a thread that sees the new number
  // also sees that the handle has left the registry.
  return find_bitmap(handle, g_pixel_generation.load(std::memory_order_acquire));
}

Status fail(Status status, DWORD error) {
  // With no reason to give, the thread's last error stays as it was.
  if (error != 0) SetLastError(error);
  return status;
}

// The last error that goes with a screening's failure.
Status fail_screened(Status status) {
  return fail(status, status == Gdiplus::ValueOverflow ? ERROR_NOT_SUPPORTED
                      : status == Gdiplus::OutOfMemory ? ERROR_NOT_ENOUGH_MEMORY
                                                       : 0);
}

// The common answer for a null handle, a disposed one, and one the registry does not know as an
// image.
Status bad_handle() {
  return fail(Gdiplus::InvalidParameter, ERROR_INVALID_HANDLE);
}

// The road of every decode, from the file's whole bytes: the checks that a file's head and
// size are put to, then the decode (on up to `threads` threads).
Status load_bytes(std::string bytes, void** out, int threads) {
  // Tested here as well as in load, since CreateBitmapFromBytes comes straight to this function.
  if (!gdiplus_started()) return Gdiplus::GdiplusNotInitialized;
  // Taken before the bytes are moved into the decoder.
  const size_t size = bytes.size();
  // The view ends at the same 64 KiB that load reads as a head, so a picture gets the same verdict
  // from memory as from disk. For 1 MiB of input the screening sees 65,536 bytes and the full size
  // of 1,048,576.
  const Status screened =
      screen_header(std::string_view(bytes).substr(0, std::min(size, kHeadBytes)), size);
  if (screened != Gdiplus::Ok) return fail_screened(screened);
  if (size > kMaxFileBytes) return fail(Gdiplus::ValueOverflow, ERROR_NOT_SUPPORTED);
  DecodeResult decoded = decode(std::move(bytes), threads);
  if (decoded.status != Gdiplus::Ok) return fail(decoded.status, decoded.error);
  const DecodedImage& image = *decoded.image;
  // No pixel is copied: the bitmap points at the decoder's rows, and passing decoded.image along
  // keeps them alive. The decoder counts its stride in pixels and BitmapObject in bytes, so 640
  // becomes 2560.
  auto object = std::make_shared<BitmapObject>(image.width(), image.height(), PixelFormat32bppARGB,
                                               reinterpret_cast<uint8_t*>(image.rows()),
                                               image.stride() * 4, decoded.image);
  *out = registry().add(kImageKind, std::move(object));
  return Gdiplus::Ok;
}

// Reads in two steps: the head first, to be screened, and the whole file only if it passes and did
// not fit in the head. Whatever was read then goes through load_bytes, the road shared with
// pictures in memory.
Status load(const WCHAR* filename, void** out) {
  if (filename == nullptr) return Gdiplus::InvalidParameter;
  if (!gdiplus_started()) return Gdiplus::GdiplusNotInitialized;
  std::string path;
  const DWORD conversion = narrow_path(filename, &path);
  // A name that cannot be converted is the caller's bad argument; any other conversion failure is
  // reported as a system error.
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
  if (screened != Gdiplus::Ok) return fail_screened(screened);
  // Comes after the screening, so a huge file that is no image is reported as that and not as too
  // large.
  if (total > kMaxFileBytes) return fail(Gdiplus::ValueOverflow, ERROR_NOT_SUPPORTED);
  // A file of 10,000 bytes is already complete in the head and is not read again; one of 70,000
  // bytes takes the second read below.
  if (total <= head.bytes.size()) return load_bytes(std::move(head.bytes), out, 1);
  // Assigning an empty string gives up the head's buffer before the large read.
  head.bytes = std::string();
  // Starts again at the beginning of the file. The file may have changed since the first read, so
  // load_bytes screens what this one returned.
  FileRead whole = read_file_head(path, kMaxFileBytes, &total);
  if (whole.status != Gdiplus::Ok) return fail(whole.status, whole.error);
  return load_bytes(std::move(whole.bytes), out, 1);
}

// Keeps exceptions (memory running out inside the readers or the registry) from crossing
// the C-style interface.
template <typename Load>
Status guarded(void** out, Load load) {
  *out = nullptr;
  // The handle was set to null before the load began, so a load that throws leaves the caller with
  // null.
  try {
    return load();
  } catch (const std::bad_alloc&) {
    return fail(Gdiplus::OutOfMemory, ERROR_NOT_ENOUGH_MEMORY);
  } catch (...) {
    // There is no system reason to give here, so the last error is left alone.
    return Gdiplus::GenericError;
  }
}

Status load_guarded(const WCHAR* filename, void** out) {
  return guarded(out, [&] { return load(filename, out); });
}

}  // namespace

}  // namespace plx::image

namespace Gdiplus::DllExports {

void* WINAPI GdipAlloc(size_t size) {
  PLX_FAULT_POINT("GdipAlloc", nullptr);
  // Callers allocate pixel buffers here too: large blocks come in huge pages.
  void* p = plx::image::picture_alloc(size);
  if (p == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

// Takes blocks of either size: picture_free looks the pointer up among its large blocks and hands
// any other to std::free. So the pointer must come from GdipAlloc or malloc, or be null.
void WINAPI GdipFree(void* ptr) {
  plx::image::picture_free(ptr);
}

GpStatus WINAPI GdipCreateBitmapFromFile(const WCHAR* filename, GpBitmap** bitmap) {
  PLX_FAULT_POINT("GdipCreateBitmapFromFile", Win32Error);
  if (bitmap == nullptr) return InvalidParameter;
  void* handle = nullptr;
  // The caller's variable is written whatever the status, with null after a failure.
  const Status s = plx::image::load_guarded(filename, &handle);
  *bitmap = static_cast<GpBitmap*>(handle);
  return s;
}

GpStatus WINAPI GdipCreateBitmapFromFileICM(const WCHAR* filename, GpBitmap** bitmap) {
  PLX_FAULT_POINT("GdipCreateBitmapFromFileICM", Win32Error);
  // Colour management makes no difference here: both forms decode alike.
  return GdipCreateBitmapFromFile(filename, bitmap);
}

GpStatus WINAPI GdipLoadImageFromFile(const WCHAR* filename, GpImage** image) {
  PLX_FAULT_POINT("GdipLoadImageFromFile", Win32Error);
  if (image == nullptr) return InvalidParameter;
  void* handle = nullptr;
  // The handle goes back through GpBitmap before it becomes a GpImage, the same conversion that
  // the lock and pixel calls make, so both kinds of pointer lead to the same registry entry.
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
  // Tested before the handle, so a null output gives InvalidParameter without touching the last
  // error. With a bad handle the output is not written.
  if (width == nullptr) return InvalidParameter;
  const plx::image::BitmapObject* img = plx::image::find_bitmap(image);
  if (img == nullptr) return plx::image::bad_handle();
  *width = static_cast<UINT>(img->width());
  return Ok;
}

GpStatus WINAPI GdipGetImageHeight(GpImage* image, UINT* height) {
  PLX_FAULT_POINT("GdipGetImageHeight", Win32Error);
  if (height == nullptr) return InvalidParameter;
  const plx::image::BitmapObject* img = plx::image::find_bitmap(image);
  if (img == nullptr) return plx::image::bad_handle();
  *height = static_cast<UINT>(img->height());
  return Ok;
}

// A picture loaded from a file or from bytes answers 32-bit ARGB, whatever the file held; a bitmap
// made from scan0 answers the format it was created with.
GpStatus WINAPI GdipGetImagePixelFormat(GpImage* image, PixelFormat* format) {
  PLX_FAULT_POINT("GdipGetImagePixelFormat", Win32Error);
  if (format == nullptr) return InvalidParameter;
  const plx::image::BitmapObject* img = plx::image::find_bitmap(image);
  if (img == nullptr) return plx::image::bad_handle();
  *format = img->format();
  return Ok;
}

GpStatus WINAPI GdipDisposeImage(GpImage* image) {
  PLX_FAULT_POINT("GdipDisposeImage", Win32Error);
  if (image == nullptr) return InvalidParameter;
  // A second disposal of the same handle finds nothing to remove and ends as a bad handle, without
  // disturbing the memos.
  if (!plx::image::registry().remove(image, plx::image::kImageKind)) {
    return plx::image::bad_handle();
  }
  // Raised after the removal: in the other order, a thread could read the new number, still find
  // the bitmap, and keep a memo that looks current. The pixels live on until the last thread whose
  // memo owns them lets go.
  plx::image::g_pixel_generation.fetch_add(1, std::memory_order_acq_rel);
  // This thread's memo would otherwise hold the pixels until its next call.
  if (plx::image::t_memo.handle == image) plx::image::forget_memo();
  return Ok;
}

// Makes a bitmap in one of two ways. With scan0 it works directly on the caller's pixels and owns
// nothing, so that memory must outlive the bitmap; without scan0 it gets zeroed storage of its
// own, and the stride argument is ignored.
GpStatus WINAPI GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format,
                                          BYTE* scan0, GpBitmap** bitmap) {
  PLX_FAULT_POINT("GdipCreateBitmapFromScan0", Win32Error);
  if (bitmap == nullptr) return InvalidParameter;
  *bitmap = nullptr;
  if (width <= 0 || height <= 0) return InvalidParameter;
  if (!plx::image::storable_format(format)) return NotImplemented;
  const int64_t line = plx::image::row_bytes(format, width);
  try {
    std::shared_ptr<plx::image::BitmapObject> object;
    if (scan0 != nullptr) {
      // Widened before the sign is turned, because the lowest INT has no positive counterpart in
      // 32 bits. A negative stride is allowed and means that the rows run backwards in memory.
      const int64_t given = stride < 0 ? -int64_t{stride} : stride;
      // Five pixels of 24 bits need 15 bytes: a stride of 12 is too short, 15 is no multiple of 4,
      // and 16 or -16 passes.
      if (stride % 4 != 0 || given < int64_t{Gdiplus::GetPixelFormatSize(format) / 8} * width) {
        return InvalidParameter;
      }
      object =
          std::make_shared<plx::image::BitmapObject>(width, height, format, scan0, stride, nullptr);
    } else {
      // Bounds the sides before they are multiplied into an allocation size. Only storage made
      // here is held to it; the caller's own pixels are not.
      if (!plx::image::size_acceptable(width, height)) {
        return plx::image::fail(ValueOverflow, ERROR_NOT_SUPPORTED);
      }
      // Zeroed, so a new ARGB bitmap starts fully transparent.
      void* memory = std::calloc(static_cast<size_t>(line) * static_cast<size_t>(height), 1);
      if (memory == nullptr) return plx::image::fail(OutOfMemory, ERROR_NOT_ENOUGH_MEMORY);
      // From here the block has an owner: if making the shared_ptr or the object below throws, the
      // deleter frees it.
      std::shared_ptr<void> storage(memory, [](void* p) { std::free(p); });
      object = std::make_shared<plx::image::BitmapObject>(
          width, height, format, static_cast<uint8_t*>(memory), static_cast<ptrdiff_t>(line),
          std::move(storage));
    }
    *bitmap = static_cast<GpBitmap*>(plx::image::registry().add(plx::image::kImageKind, object));
    return Ok;
  } catch (const std::bad_alloc&) {
    // Reached when the object or its registry entry cannot be allocated; *bitmap is still null.
    return plx::image::fail(OutOfMemory, ERROR_NOT_ENOUGH_MEMORY);
  }
}

GpStatus WINAPI GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags,
                                   PixelFormat format, BitmapData* data) {
  PLX_FAULT_POINT("GdipBitmapLockBits", Win32Error);
  // A null bitmap stays null through the cast and comes out as a bad handle. The rectangle, flags
  // and format are left for the object's lock to judge.
  plx::image::BitmapObject* img = plx::image::find_bitmap(static_cast<GpImage*>(bitmap));
  if (img == nullptr) return plx::image::bad_handle();
  return img->lock(rect, flags, format, data);
}

GpStatus WINAPI GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* data) {
  PLX_FAULT_POINT("GdipBitmapUnlockBits", Win32Error);
  // Found afresh, so an unlock after the bitmap's disposal ends as a bad handle and does not reach
  // freed pixels.
  plx::image::BitmapObject* img = plx::image::find_bitmap(static_cast<GpImage*>(bitmap));
  if (img == nullptr) return plx::image::bad_handle();
  return img->unlock(data);
}

}  // namespace Gdiplus::DllExports

namespace Gdiplus::detail {

// Answers the pixel reads that the inline path does not take, and prepares that path for the next
// ones. Status and colour come back together, and the colour is 0 on every failure. The tests run
// in order: output, handle, lock, coordinates.
PixelResult WINAPI BitmapGetPixelSlow(GpBitmap* bitmap, INT x, INT y, bool has_output) {
  PLX_FAULT_POINT("GdipBitmapGetPixel", (PixelResult{Win32Error, 0}));
  if (!has_output) return {InvalidParameter, 0};
  // Read once and used for both the look-up and the pixel memo, so a disposal in between leaves
  // the new memo already stale.
  const uint64_t generation = g_pixel_generation.load(std::memory_order_acquire);
  const plx::image::BitmapObject* img =
      plx::image::find_bitmap(static_cast<GpImage*>(bitmap), generation);
  if (img == nullptr) return {plx::image::bad_handle(), 0};
  if (img->locked()) return {WrongState, 0};
  // The far edges are outside: a width of 100 allows x from 0 to 99.
  if (x < 0 || y < 0 || x >= img->width() || y >= img->height()) return {InvalidParameter, 0};
  const ARGB color = img->pixel(x, y);
  // Pixels already in their final form are read inline from now on.
  if (img->format() == PixelFormat32bppARGB && img->stride() % 4 == 0) {
    // The stride is stored in pixels, so -400 bytes becomes -100, and one that is not a multiple
    // of 4 could not be expressed; hence the test above. The row pointer owns nothing: find_bitmap
    // has put this bitmap in the owner slot, and forget_memo clears both together.
    t_pixel_memo = PixelMemo{bitmap,
                             generation,
                             reinterpret_cast<const ARGB*>(img->row(0)),
                             static_cast<int64_t>(img->stride() / 4),
                             static_cast<uint64_t>(img->width()),
                             static_cast<uint64_t>(img->height())};
  }
  return {Ok, color};
}

}  // namespace Gdiplus::detail

namespace plx::image {

namespace {

// The one encoder: PNG, with the identifiers GDI+ documents for it.
constexpr CLSID kPngEncoder = {
    0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
// Only reported to callers as FormatID; a save compares the encoder's identifier and not this one.
constexpr GUID kPngFormat = {
    0xB96B3CAF, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const wchar_t kCodecName[] = L"Built-in PNG Codec";
const wchar_t kFormatDescription[] = L"PNG";
const wchar_t kExtensions[] = L"*.PNG";
const wchar_t kMimeType[] = L"image/png";
const BYTE kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// N includes the closing zero, so L"PNG" counts as 4 characters: 16 bytes where wchar_t has 4.
template <size_t N>
constexpr size_t bytes_of(const wchar_t (&)[N]) {
  return N * sizeof(wchar_t);
}
// Must equal what GdipGetImageEncoders writes: the record, four strings with their closing zeros,
// and the signature's length twice, for the pattern and for its mask. A string added there without
// being added here would run past the caller's buffer.
constexpr size_t kEncodersBytes = sizeof(Gdiplus::ImageCodecInfo) + bytes_of(kCodecName) +
                                  bytes_of(kFormatDescription) + bytes_of(kExtensions) +
                                  bytes_of(kMimeType) + 2 * sizeof(kSignature);

// Turns errno into the nearest system error. A folder in the file's place (EISDIR) counts as
// denied access, and a used-up quota as a full disk; what has no case of its own, such as EIO,
// becomes a write fault.
DWORD write_error(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    default:
      return ERROR_WRITE_FAULT;
  }
}

// The checks of a save before the encoder runs: the bitmap, the encoder, the lock.
Status savable(GpImage* image, const CLSID* encoder, const BitmapObject** bitmap) {
  // The pointer handed back belongs to this thread's memo, so the caller must be done with it
  // before looking up another bitmap.
  const BitmapObject* img = find_bitmap(image);
  if (img == nullptr) return bad_handle();
  // Read without a null test: callers refuse a null encoder first.
  if (*encoder != kPngEncoder) return Gdiplus::UnknownImageFormat;
  if (img->locked()) return Gdiplus::WrongState;
  *bitmap = img;
  return Gdiplus::Ok;
}

Status write_file(const std::string& path, const uint8_t* bytes, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Saved at once, since later calls may overwrite errno.
    const int err = errno;
    // As O_CREAT would make a missing file, ENOENT here points to the folder, hence the path
    // error.
    if (err == ENOENT || err == ENOTDIR) return fail(Gdiplus::FileNotFound, ERROR_PATH_NOT_FOUND);
    return fail(Gdiplus::Win32Error, write_error(err));
  }
  size_t done = 0;
  int err = 0;
  // One write may take only part: of 10,000 bytes, after 4,096 the next call starts there and
  // offers the other 5,904.
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    // A signal arrived before anything was written; the same piece is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing sets no errno, so EIO stands in for it; going on could loop for
      // ever.
      err = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too, unless an
  // earlier error is already held.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(path.c_str());
    return fail(Gdiplus::Win32Error, write_error(err));
  }
  return Gdiplus::Ok;
}

}  // namespace

}  // namespace plx::image

namespace Gdiplus::DllExports {

// The first half of a pair: the caller allocates `size` bytes and passes both numbers back to
// GdipGetImageEncoders, which accepts exactly these.
GpStatus WINAPI GdipGetImageEncodersSize(UINT* numEncoders, UINT* size) {
  PLX_FAULT_POINT("GdipGetImageEncodersSize", Win32Error);
  if (numEncoders == nullptr || size == nullptr) return InvalidParameter;
  *numEncoders = 1;
  *size = static_cast<UINT>(plx::image::kEncodersBytes);
  return Ok;
}

GpStatus WINAPI GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders) {
  PLX_FAULT_POINT("GdipGetImageEncoders", Win32Error);
  using namespace plx::image;
  if (encoders == nullptr) return InvalidParameter;
  // A larger buffer is refused as well as a smaller one.
  if (numEncoders != 1 || size != kEncodersBytes) return GenericError;
  // The strings follow the array in the caller's buffer, as GDI+ lays them out.
  char* next = reinterpret_cast<char*>(encoders + 1);
  // Copies one item to the next free place and returns its address there. Nothing is padded, so
  // the wide strings must come first, right behind the aligned record, and the byte arrays last.
  auto place = [&next](const void* what, size_t bytes) {
    void* at = next;
    std::memcpy(at, what, bytes);
    next += bytes;
    return at;
  };
  ImageCodecInfo info{};
  info.Clsid = kPngEncoder;
  info.FormatID = kPngFormat;
  // The pointers lead into the caller's own buffer: they end when it is freed, and a byte copy of
  // it elsewhere would still point at the old one.
  info.CodecName = static_cast<const WCHAR*>(place(kCodecName, sizeof(kCodecName)));
  info.DllName = nullptr;
  info.FormatDescription =
      static_cast<const WCHAR*>(place(kFormatDescription, sizeof(kFormatDescription)));
  info.FilenameExtension = static_cast<const WCHAR*>(place(kExtensions, sizeof(kExtensions)));
  info.MimeType = static_cast<const WCHAR*>(place(kMimeType, sizeof(kMimeType)));
  info.Flags = ImageCodecFlagsEncoder | ImageCodecFlagsSupportBitmap | ImageCodecFlagsBuiltin;
  info.Version = 1;
  info.SigCount = 1;
  info.SigSize = sizeof(kSignature);
  info.SigPattern = static_cast<const BYTE*>(place(kSignature, sizeof(kSignature)));
  // All ones, so each bit of the signature has to match.
  const BYTE mask[sizeof(kSignature)] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  info.SigMask = static_cast<const BYTE*>(place(mask, sizeof(mask)));
  *encoders = info;
  return Ok;
}

// Encodes the whole picture in memory before the file is opened, so a refused argument, a locked
// bitmap or a failed encoding leaves an existing file as it was. The encoder parameters have no
// effect.
GpStatus WINAPI GdipSaveImageToFile(GpImage* image, const WCHAR* filename,
                                    const CLSID* clsidEncoder,
                                    const EncoderParameters* encoderParams) {
  PLX_FAULT_POINT("GdipSaveImageToFile", Win32Error);
  using namespace plx::image;
  if (filename == nullptr || clsidEncoder == nullptr) return InvalidParameter;
  const BitmapObject* img = nullptr;
  const Status usable = savable(image, clsidEncoder, &img);
  if (usable != Ok) return usable;
  std::string path;
  const DWORD conversion = narrow_path(filename, &path);
  if (conversion == ERROR_NO_UNICODE_TRANSLATION) return fail(InvalidParameter, conversion);
  if (conversion != 0) return fail(Win32Error, conversion);
  PngFile png;
  // Any failure of the encoder is reported as a lack of memory.
  if (!encode_png(*img, &png)) return fail(OutOfMemory, ERROR_NOT_ENOUGH_MEMORY);
  return write_file(path, png.bytes, png.size);
}

}  // namespace Gdiplus::DllExports

namespace plx {

// Estimates a decode from a file's first bytes without decoding, and does not need GDI+ to be
// started. When the head does not tell the size, or tells one beyond the bound, width and height
// stay 0 and decodeBytes is the most that a picture of that format may take. A fileBytes of
// UINT64_MAX is exempt from the file size limit.
Gdiplus::Status ImageNeeds(const std::string& head, uint64_t fileBytes, ImageNeed* need) {
  PLX_FAULT_POINT("ImageNeeds", Gdiplus::Win32Error);
  if (need == nullptr) return Gdiplus::InvalidParameter;
  *need = ImageNeed();
  image::DecodeNeeds found;
  const Gdiplus::Status s = image::decode_needs(head, fileBytes, &found);
  if (s != Gdiplus::Ok) return s;
  need->width = found.width;
  need->height = found.height;
  need->decodeBytes = found.bytes;
  return Gdiplus::Ok;
}

// The bytes are taken by value and moved on to the decoder, so a caller that moves its string in
// avoids a copy.
Gdiplus::Status CreateBitmapFromBytes(std::string bytes, GpBitmap** bitmap, int threads) {
  PLX_FAULT_POINT("CreateBitmapFromBytes", Gdiplus::Win32Error);
  if (bitmap == nullptr) return Gdiplus::InvalidParameter;
  void* handle = nullptr;
  // The handle is captured by reference: guarded sets it to null, and load_bytes fills it only on
  // success.
  const Gdiplus::Status s = image::guarded(
      &handle, [&] { return image::load_bytes(std::move(bytes), &handle, threads); });
  *bitmap = static_cast<GpBitmap*>(handle);
  return s;
}

// Goes through the same checks and encoder as a save to a file, but may encode on several threads.
// The unnamed encoder parameters are ignored.
Gdiplus::Status SaveImageToBytes(GpImage* image, const CLSID* encoder,
                                 const Gdiplus::EncoderParameters*, std::string* bytes,
                                 int threads) {
  PLX_FAULT_POINT("SaveImageToBytes", Gdiplus::Win32Error);
  using namespace plx::image;
  if (bytes == nullptr || encoder == nullptr) return Gdiplus::InvalidParameter;
  const BitmapObject* img = nullptr;
  const Gdiplus::Status usable = savable(image, encoder, &img);
  if (usable != Gdiplus::Ok) return usable;
  PngFile png;
  if (!encode_png(*img, &png, nullptr, threads))
    return fail(Gdiplus::OutOfMemory, ERROR_NOT_ENOUGH_MEMORY);
  try {
    // Built aside and then swapped in, so that if this copy runs out of memory the caller's string
    // keeps its old contents.
    std::string file(reinterpret_cast<const char*>(png.bytes), png.size);
    bytes->swap(file);
  } catch (const std::bad_alloc&) {
    return fail(Gdiplus::OutOfMemory, ERROR_NOT_ENOUGH_MEMORY);
  }
  return Gdiplus::Ok;
}

}  // namespace plx
