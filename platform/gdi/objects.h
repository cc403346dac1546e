// GDI objects behind the handles: pens, brushes, fonts, bitmaps and device contexts, the
// registry they live in, and the stock objects.
//
// Lifetimes: the registry holds one shared reference per live handle; a DC holds shared
// references to what is selected into it, and every drawing call works on a snapshot of
// the DC (shared references again), so an object never disappears under a call that is
// using it. Selection state (which DC holds which object) changes only under
// selection_mutex(), which DeleteObject and DeleteDC take too.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/handle_registry.h"
#include "gdi/draw_target.h"
#include "win32/gdi.h"

namespace plx {
namespace gdi {

class FontInstance;

struct Object {
  virtual ~Object() = default;
  void* handle = nullptr;
  bool stock = false;  // never destroyed; DeleteObject succeeds and does nothing
  int selected = 0;    // DCs holding it; guarded by selection_mutex()
};

struct Pen : Object {
  int style = PS_SOLID;
  int width = 0;  // 0 and 1 both mean one device pixel
  COLORREF color = 0;
  bool draws() const { return style != PS_NULL; }
};

struct Brush : Object {
  bool hollow = false;
  COLORREF color = 0;
};

struct Font : Object {
  LOGFONTA lf{};
  // Resolved once, at creation; null when no usable face exists on this machine.
  std::shared_ptr<const FontInstance> instance;
};

// The pixels of an ordinary bitmap: zero-filled (black) memory guarded by a mutex.
//
// A plain copy of a whole bitmap onto another of the same size shares the source's pixels
// instead of copying them (share_from). Whichever side is then written first moves to a
// private copy, so each bitmap always reads as its own pixels. The copy goes into a buffer
// that the sharing bitmap gave up when it started sharing, so moving never allocates:
// a store shared by k bitmaps keeps at least k - 1 spare buffers.
class MemoryPixels : public DrawTarget {
 public:
  // Null data when the allocation failed; the caller checks ok().
  MemoryPixels(int width, int height);
  ~MemoryPixels() override;
  bool ok() const { return store_ != nullptr && store_->data != nullptr; }
  uint32_t* lock(int* width, int* height, int* stride) override;
  uint32_t* lock_read(int* width, int* height, int* stride) override;
  uint32_t* lock_overwrite(int* width, int* height, int* stride) override;
  void unlock(const RECT& changed) override;
  // Bitmaps that share a store share its generation: they show the same bytes.
  bool generation(uint64_t* before, uint64_t* now) override;
  // Makes this bitmap read as `source` from now on. Both are locked by the caller and have
  // the same size. False (nothing changed) when this bitmap's own buffer is shared too or
  // memory is short; the caller then copies.
  bool share_from(MemoryPixels& source);

 private:
  struct Store {
    explicit Store(uint32_t* pixels) : data(pixels), generation(next_write_generation()) {}
    ~Store();
    uint32_t* data;
    // Moves only under the lock of its one holder; other holders may read it meanwhile.
    std::atomic<uint64_t> generation;
    std::mutex mutex;               // guards spares
    std::vector<uint32_t*> spares;  // given up by the bitmaps that share `data`
  };
  // Locks and, when the store is shared, moves to a private one (copying the pixels when
  // `keep`). Null when that fails.
  uint32_t* lock_private(int* width, int* height, int* stride, bool keep);
  size_t bytes() const;

  std::mutex mutex_;
  std::shared_ptr<Store> store_;
  uint64_t locked_generation_ = 0;  // the store's generation when the current lock was taken
  int width_ = 0;
  int height_ = 0;
};

struct DC;

struct Bitmap : Object {
  std::shared_ptr<DrawTarget> target;
  bool mono = false;          // pixels are only ever 0x000000 or 0xFFFFFF
  bool external = false;      // a window's framebuffer: report changed rows on unlock
  bool pseudo = false;        // the stand-in bitmap of a window DC; never selectable
  int width = 0, height = 0;  // fixed for memory bitmaps; read from the target otherwise
  DC* owner = nullptr;        // the one DC holding it (not for stock); selection_mutex()
};

// Everything a drawing call reads from a DC, copied under the DC's mutex.
struct DCState {
  std::shared_ptr<Bitmap> bitmap;
  std::shared_ptr<Pen> pen;
  std::shared_ptr<Brush> brush;
  std::shared_ptr<Font> font;
  POINT pos{0, 0};
  COLORREF text = 0x000000;
  COLORREF bk = 0xFFFFFF;
  int bk_mode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int fill_mode = ALTERNATE;
  int stretch_mode = BLACKONWHITE;
  UINT text_align = TA_LEFT | TA_TOP | TA_NOUPDATECP;
};

struct DC {
  void* handle = nullptr;
  bool memory = true;  // false: a window DC made by CreateTargetDC
  std::mutex mutex;
  DCState state;
  // A window DC's last plain copy of a whole frame: the source's write generation and the
  // target's right after the copy (0: none). Used only under the target's lock.
  std::atomic<uint64_t> frame_source{0};
  std::atomic<uint64_t> frame_target{0};

  DCState snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return state;
  }
};

HandleRegistry& registry();
std::mutex& selection_mutex();

// The live DC behind h, or null with ERROR_INVALID_HANDLE set.
std::shared_ptr<DC> find_dc(HDC h);
// The live bitmap behind h, or null with ERROR_INVALID_HANDLE set.
std::shared_ptr<Bitmap> find_bitmap(HBITMAP h);

// A brush handle as FillRect accepts it: a brush, or a system colour index + 1. Null with
// ERROR_INVALID_HANDLE when it is neither.
std::shared_ptr<Brush> resolve_brush(HBRUSH h);

// Stock objects, made on first use.
std::shared_ptr<Pen> stock_pen(int index);
std::shared_ptr<Brush> stock_brush(int index);
std::shared_ptr<Font> stock_font(int index);
std::shared_ptr<Bitmap> default_bitmap();

// Size checks shared by every bitmap factory: sets the last error and returns false when
// a bitmap of cx x cy cannot be made.
bool bitmap_size_ok(int cx, int cy);
// A new black bitmap, registered; null (last error set) on failure.
std::shared_ptr<Bitmap> make_bitmap(int cx, int cy, bool mono);

// The pixel a colour becomes on a monochrome bitmap: white when its luminance
// (0.30 R + 0.59 G + 0.11 B) is at least 128, black otherwise.
uint32_t mono_of(uint32_t rgb);
// 0x00BBGGRR -> 0x00RRGGBB.
inline uint32_t pixel_of(COLORREF c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline COLORREF colorref_of(uint32_t px) {
  return ((px & 0xFF) << 16) | (px & 0xFF00) | ((px >> 16) & 0xFF);
}

}  // namespace gdi
}  // namespace plx
