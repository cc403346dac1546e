// Handles, stock objects, creation and deletion, selection, and the DC's attributes.
#include "gdi/objects.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/fault.h"
#include "gdi/fonts.h"
#include "gdi/raster.h"
#include "win32/error.h"

namespace plx {
namespace gdi {

namespace {

// Longest side, inclusive, that bitmap_size_ok accepts; it applies separately from the byte limit
// below.
constexpr int kMaxSide = 32767;
// One gibibyte at four bytes a pixel, inclusive. 16384 by 16384 is exactly 2^30 bytes and passes;
// 32767 by 8193 has legal sides but is refused here.
constexpr uint64_t kMaxBytes = uint64_t{1} << 30;
constexpr int kSysColorCount = 31;

// Stores the handle in the object as well, because selection and query calls return obj->handle
// without another registry lookup. Call it last, once the fields are filled in: from here on other
// threads can find the object.
template <class T>
void* register_object(const std::shared_ptr<T>& obj, HandleKind kind) {
  obj->handle = registry().add(kind, obj);
  return obj->handle;
}

// Indexed directly by COLOR_ value, so the order matters. Entry 25 is a placeholder that keeps the
// later entries at their own indexes. The entries are COLORREFs, with red in the low byte.
const COLORREF kSysColors[kSysColorCount] = {
    RGB(200, 200, 200),  // COLOR_SCROLLBAR
    RGB(0, 0, 0),        // COLOR_BACKGROUND
    RGB(153, 180, 209),  // COLOR_ACTIVECAPTION
    RGB(191, 205, 219),  // COLOR_INACTIVECAPTION
    RGB(240, 240, 240),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(100, 100, 100),  // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(0, 0, 0),        // COLOR_CAPTIONTEXT
    RGB(180, 180, 180),  // COLOR_ACTIVEBORDER
    RGB(244, 247, 252),  // COLOR_INACTIVEBORDER
    RGB(171, 171, 171),  // COLOR_APPWORKSPACE
    RGB(0, 120, 215),    // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(240, 240, 240),  // COLOR_BTNFACE
    RGB(160, 160, 160),  // COLOR_BTNSHADOW
    RGB(109, 109, 109),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(0, 0, 0),        // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(105, 105, 105),  // COLOR_3DDKSHADOW
    RGB(227, 227, 227),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
    RGB(0, 0, 0),        // 25: no colour
    RGB(0, 102, 204),    // COLOR_HOTLIGHT
    RGB(185, 209, 234),  // COLOR_GRADIENTACTIVECAPTION
    RGB(215, 228, 242),  // COLOR_GRADIENTINACTIVECAPTION
    RGB(51, 153, 255),   // COLOR_MENUHILIGHT
    RGB(240, 240, 240),  // COLOR_MENUBAR
};

// Guards each use of kSysColors and sys_brushes by a caller's index; 25 lies inside the range but
// has no colour and no brush.
bool valid_sys_color(int i) {
  return i >= 0 && i < kSysColorCount && i != 25;
}

// One set of stock objects for the process, shared by all DCs. Their stock flag makes DeleteObject
// report success and leave them in place.
struct Stock {
  std::shared_ptr<Brush> brushes[6];  // WHITE .. NULL_BRUSH
  std::shared_ptr<Pen> pens[3];       // WHITE_PEN .. NULL_PEN
  std::shared_ptr<Font> system, gui, fixed;
  std::shared_ptr<Bitmap> bitmap;
  // Slot 25 stays null, so check an index with valid_sys_color before dereferencing its entry.
  std::shared_ptr<Brush> sys_brushes[kSysColorCount];
};

std::shared_ptr<Brush> new_brush(COLORREF color, bool hollow, bool stock) {
  auto b = std::make_shared<Brush>();
  // Keeps the three colour bytes and drops the high byte, which can carry flags in a COLORREF:
  // 0x02FF0000 is stored as 0x00FF0000.
  b->color = color & 0x00FFFFFF;
  b->hollow = hollow;
  b->stock = stock;
  register_object(b, HandleKind::GdiBrush);
  return b;
}

std::shared_ptr<Pen> new_pen(int style, int width, COLORREF color, bool stock) {
  auto p = std::make_shared<Pen>();
  p->style = style;
  p->width = width;
  p->color = color & 0x00FFFFFF;
  p->stock = stock;
  register_object(p, HandleKind::GdiPen);
  return p;
}

std::shared_ptr<Font> new_font(const LOGFONTA& lf, bool stock) {
  auto f = std::make_shared<Font>();
  f->lf = lf;
  // A caller's LOGFONTA may fill the whole name array without a terminator, so one is forced
  // before resolve_font reads the name.
  f->lf.lfFaceName[LF_FACESIZE - 1] = '\0';
  // The face is resolved once, at creation. The result is null when no face can be loaded, and the
  // font object still gets a handle, so users of instance must allow for null.
  f->instance = resolve_font(f->lf);
  f->stock = stock;
  register_object(f, HandleKind::GdiFont);
  return f;
}

LOGFONTA logfont(LONG height, const char* face, BYTE pitch) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfPitchAndFamily = pitch;
  // Copies at most LF_FACESIZE - 1 bytes; the zero-initialised struct supplies the terminator.
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return lf;
}

// Built on first use, under the language's guard for static initialisation, and never destroyed,
// so the stock handles stay usable during process exit. The initialiser must not call stock_pen,
// stock_brush or the other accessors, since they would re-enter this function before it has
// finished.
Stock& stock() {
  static Stock* s = [] {
    auto* st = new Stock();
    const COLORREF brush_colors[5] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                      RGB(64, 64, 64), RGB(0, 0, 0)};
    for (int i = 0; i < 5; ++i) st->brushes[i] = new_brush(brush_colors[i], false, true);
    // The NULL_BRUSH slot: hollow is what marks it, and its colour of 0 has no meaning of its own.
    st->brushes[5] = new_brush(0, true, true);
    st->pens[0] = new_pen(PS_SOLID, 0, RGB(255, 255, 255), true);
    st->pens[1] = new_pen(PS_SOLID, 0, RGB(0, 0, 0), true);
    st->pens[2] = new_pen(PS_NULL, 0, 0, true);
    // The system font has one fixed pixel size, so layouts agree on every machine that
    // has the same fonts.
    st->system = new_font(logfont(16, "DejaVu Sans", VARIABLE_PITCH | FF_SWISS), true);
    // In Win32 terms a negative height asks for a character height and a positive one for a cell
    // height, so this is 12 pixels without the internal leading, unlike the two fonts of height
    // 16.
    st->gui = new_font(logfont(-12, "DejaVu Sans", VARIABLE_PITCH | FF_SWISS), true);
    st->fixed = new_font(logfont(16, "DejaVu Sans Mono", FIXED_PITCH | FF_MODERN), true);
    // The bitmap that a new memory DC starts with. Many DCs hold it at the same time, which is why
    // the code that sets and clears owner skips stock bitmaps.
    auto bm = std::make_shared<Bitmap>();
    auto px = std::make_shared<MemoryPixels>(1, 1);
    bm->target = px;
    bm->mono = true;
    bm->width = bm->height = 1;
    bm->stock = true;
    register_object(bm, HandleKind::GdiBitmap);
    st->bitmap = bm;
    for (int i = 0; i < kSysColorCount; ++i) {
      if (valid_sys_color(i)) st->sys_brushes[i] = new_brush(kSysColors[i], false, true);
    }
    return st;
  }();
  return *s;
}

// Undoes the bookkeeping of init_state and SelectObject when a DC ends. The caller holds
// selection_mutex and the DC's mutex. The pointers stay in the state, so end_dc can still look at
// the bitmap afterwards.
void release_selection(DC* dc, DCState& st) {
  // The owner is cleared only if it is this DC, which makes the bitmap selectable and deletable
  // again.
  if (st.bitmap && !st.bitmap->stock && st.bitmap->owner == dc) st.bitmap->owner = nullptr;
  if (st.pen) --st.pen->selected;
  if (st.brush) --st.brush->selected;
  if (st.font) --st.font->selected;
}

// For a new DC only: it overwrites the state without lowering the counts of objects selected
// before. The caller holds selection_mutex, which guards the counts, and sets the bitmap's owner
// itself.
void init_state(DCState& st, std::shared_ptr<Bitmap> bitmap) {
  st = DCState();
  st.bitmap = std::move(bitmap);
  st.pen = stock_pen(BLACK_PEN);
  st.brush = stock_brush(WHITE_BRUSH);
  st.font = stock_font(SYSTEM_FONT);
  ++st.pen->selected;
  ++st.brush->selected;
  ++st.font->selected;
}

// The bitmap must not be null. For a bitmap that is not stock, the new DC becomes its owner.
std::shared_ptr<DC> new_dc(bool memory, std::shared_ptr<Bitmap> bitmap) {
  auto dc = std::make_shared<DC>();
  dc->memory = memory;
  {
    std::lock_guard<std::mutex> lock(selection_mutex());
    init_state(dc->state, std::move(bitmap));
    if (!dc->state.bitmap->stock) dc->state.bitmap->owner = dc.get();
  }
  // Registered only after the state is complete, so no thread can look up a DC without its pen,
  // brush, font and bitmap.
  dc->handle = registry().add(HandleKind::GdiDC, dc);
  return dc;
}

// Ends a DC of the expected kind only. The flag keeps DeleteDC from ending a window DC and
// DeleteTargetDC from ending a memory DC; a mismatch is reported as an invalid handle.
bool end_dc(HDC hdc, bool memory) {
  // Declared outside the block so that this reference outlives dc_lock. Otherwise removing the
  // registry entry could destroy the DC while its own mutex is still held.
  std::shared_ptr<DC> dc;
  {
    std::lock_guard<std::mutex> lock(selection_mutex());
    dc = registry().find_as<DC>(hdc, HandleKind::GdiDC);
    if (!dc || dc->memory != memory) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    // Lock order is selection_mutex first, then the DC's mutex, as in SelectObject. Taking them
    // the other way round could deadlock.
    std::lock_guard<std::mutex> dc_lock(dc->mutex);
    release_selection(dc.get(), dc->state);
    // A pseudo bitmap is made for one DC and DeleteObject refuses it, so its registry entry has to
    // go together with the DC.
    if (dc->state.bitmap && dc->state.bitmap->pseudo) {
      registry().remove(dc->state.bitmap->handle, HandleKind::GdiBitmap);
    }
    registry().remove(hdc, HandleKind::GdiDC);
  }
  return true;
}

// Lookup for callers that simply return on null: the last error is already set here. Code that has
// its own common error exit asks the registry directly.
template <class T>
std::shared_ptr<T> find_checked(const void* h, HandleKind kind) {
  auto obj = registry().find_as<T>(h, kind);
  if (!obj) SetLastError(ERROR_INVALID_HANDLE);
  return obj;
}

}  // namespace

// Allocated once and never freed, so handles can still be looked up while other static objects are
// being destroyed.
HandleRegistry& registry() {
  static HandleRegistry* r = new HandleRegistry();
  return *r;
}

// Guards the selected counts and bitmap owners across all DCs. A DC's own mutex is not enough,
// because one pen or bitmap can be named by calls on different DCs.
std::mutex& selection_mutex() {
  static std::mutex* m = new std::mutex();
  return *m;
}

std::shared_ptr<DC> find_dc(HDC h) {
  return find_checked<DC>(h, HandleKind::GdiDC);
}

std::shared_ptr<Bitmap> find_bitmap(HBITMAP h) {
  return find_checked<Bitmap>(h, HandleKind::GdiBitmap);
}

// Accepts the Win32 form in which a system colour index plus one is passed as a brush. Value 6
// gives index 5, the COLOR_WINDOW brush. Value 26 would give the empty slot 25, so it goes on to
// the registry lookup like any other handle.
std::shared_ptr<Brush> resolve_brush(HBRUSH h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  if (v >= 1 && v <= static_cast<uintptr_t>(kSysColorCount) &&
      valid_sys_color(static_cast<int>(v) - 1)) {
    return stock().sys_brushes[v - 1];
  }
  return find_checked<Brush>(h, HandleKind::GdiBrush);
}

std::shared_ptr<Pen> stock_pen(int index) {
  // WHITE_PEN is 6 in the Win32 numbering while the array starts at 0, so BLACK_PEN (7) gives
  // pens[1]. The index is not range-checked: pass one of the three stock pen constants.
  return stock().pens[index - WHITE_PEN];
}
std::shared_ptr<Brush> stock_brush(int index) {
  return stock().brushes[index];
}
std::shared_ptr<Font> stock_font(int index) {
  switch (index) {
    case DEFAULT_GUI_FONT:
    case ANSI_VAR_FONT:
      return stock().gui;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT:
      return stock().fixed;
    // SYSTEM_FONT and DEVICE_DEFAULT_FONT both end here, as does any other number, so the result
    // is not null.
    default:
      return stock().system;
  }
}
std::shared_ptr<Bitmap> default_bitmap() {
  return stock().bitmap;
}

// Reduces a pixel to black or white by weighted brightness. The weights add up to 100, hence the
// scaled threshold of 12800. Grey 128 gives exactly 12800 and turns white, 127 turns black; pure
// green (15045) is white and pure red (7650) is black. Red is in the high colour byte here, the
// reverse of a COLORREF.
uint32_t mono_of(uint32_t rgb) {
  uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return (r * 30 + g * 59 + b * 11) >= 128 * 100 ? 0x00FFFFFF : 0;
}

MemoryPixels::Store::~Store() {
  // data is null if share_from has handed the buffer to another store; free accepts that.
  std::free(data);
  for (uint32_t* spare : spares) std::free(spare);
}

MemoryPixels::MemoryPixels(int width, int height) : width_(width), height_(height) {
  size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // calloc makes a new bitmap black. An empty bitmap still gets one pixel, so a null result means
  // that the allocation failed and not that the size was zero.
  uint32_t* data = static_cast<uint32_t*>(std::calloc(count ? count : 1, sizeof(uint32_t)));
  if (data == nullptr) return;
  try {
    store_ = std::make_shared<Store>(data);
  } catch (const std::bad_alloc&) {
    // The store was not created, so nothing else owns the buffer yet.
    std::free(data);
  }
}

MemoryPixels::~MemoryPixels() {
  // The last user leaves everything to the Store destructor. With other sharers left, one spare is
  // released: three sharers with two spares become two sharers with one.
  if (store_ == nullptr || store_.use_count() < 2) return;
  // One sharer fewer needs one spare fewer.
  uint32_t* spare = nullptr;
  {
    std::lock_guard<std::mutex> lock(store_->mutex);
    if (!store_->spares.empty()) {
      spare = store_->spares.back();
      store_->spares.pop_back();
    }
  }
  std::free(spare);
}

size_t MemoryPixels::bytes() const {
  size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  // Uses the same one-pixel minimum as the constructor, so copies and spares match the real buffer
  // size.
  return (count ? count : 1) * sizeof(uint32_t);
}

// Returns with the mutex held even when the result is null, so each call needs an unlock. The
// pixels may be shared with other bitmaps: do not write through this pointer. The stride counts
// pixels, not bytes.
uint32_t* MemoryPixels::lock_read(int* width, int* height, int* stride) {
  mutex_.lock();
  *width = width_;
  *height = height_;
  *stride = width_;
  // Remembered so that generation() can report the number at locking beside the current one; an
  // in-place write lock makes the two differ.
  locked_generation_ = store_ ? store_->generation.load(std::memory_order_relaxed) : 0;
  return store_ ? store_->data : nullptr;
}

// Reads state that the lock protects, so call it while holding the lock. It returns false and
// leaves the outputs alone if there is no store.
bool MemoryPixels::generation(uint64_t* before, uint64_t* now) {
  if (store_ == nullptr) return false;
  *before = locked_generation_;
  *now = store_->generation.load(std::memory_order_relaxed);
  return true;
}

uint32_t* MemoryPixels::lock(int* width, int* height, int* stride) {
  return lock_private(width, height, stride, true);
}

// Skips the copy when the pixels are shared. The buffer then holds leftover or uninitialised data,
// so the caller has to write all of it.
uint32_t* MemoryPixels::lock_overwrite(int* width, int* height, int* stride) {
  return lock_private(width, height, stride, false);
}

// Copy on write: a store used by this bitmap alone is written in place; a shared one is left to
// the others, and this bitmap moves to a buffer of its own. A null result means no memory, with
// the mutex still held and the shared pixels untouched.
uint32_t* MemoryPixels::lock_private(int* width, int* height, int* stride, bool keep) {
  uint32_t* data = lock_read(width, height, stride);
  // Only a locked holder can let another bitmap share its store, so a count of 1 seen
  // here cannot grow while this lock is held.
  if (data == nullptr) return data;
  if (store_.use_count() < 2) {
    // A new number before the caller writes lets anyone who remembered the old one see that the
    // pixels may have changed.
    store_->generation.store(next_write_generation(), std::memory_order_relaxed);
    return data;
  }
  uint32_t* own = nullptr;
  {
    // A spare was put aside when sharing began, so leaving normally needs no new pixel buffer. The
    // store's own mutex is needed because other sharers hold only their own bitmap locks.
    std::lock_guard<std::mutex> lock(store_->mutex);
    if (!store_->spares.empty()) {
      own = store_->spares.back();
      store_->spares.pop_back();
    }
  }
  // Two sharers can leave at the same time: both see a count of 2, the first takes the only spare,
  // and the second allocates here.
  if (own == nullptr) own = static_cast<uint32_t*>(std::malloc(bytes()));
  if (own == nullptr) return nullptr;
  // data is still valid because store_ keeps the old store alive until it is replaced below.
  if (keep) std::memcpy(own, data, bytes());
  try {
    store_ = std::make_shared<Store>(own);
  } catch (const std::bad_alloc&) {
    std::free(own);
    return nullptr;
  }
  return own;
}

void MemoryPixels::unlock(const RECT&) {
  mutex_.unlock();
}

// Makes this bitmap show the source's pixels without copying them. It locks neither bitmap, so the
// caller must hold both. On false nothing has changed; true also covers bitmaps that already
// share.
bool MemoryPixels::share_from(MemoryPixels& source) {
  if (&source == this || source.store_ == nullptr || store_ == nullptr) return false;
  if (store_ == source.store_) return true;
  // The buffer given up here becomes a spare for the source's store, so it must belong to this
  // bitmap alone and have the same dimensions.
  if (store_.use_count() > 1 || width_ != source.width_ || height_ != source.height_) {
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(source.store_->mutex);
    try {
      // Done before anything else is altered, so that a failed push_back leaves both bitmaps as
      // they were.
      source.store_->spares.push_back(store_->data);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  // Must come before store_ is replaced: that can destroy the old store, whose destructor would
  // free a buffer that the shared store now owns.
  store_->data = nullptr;  // now a spare of the shared store
  store_ = source.store_;
  return true;
}

// Sets the last error on refusal. Zero sides pass; CreateBitmap and CreateCompatibleBitmap replace
// them with a 1 by 1 bitmap before they get here.
bool bitmap_size_ok(int cx, int cy) {
  if (cx < 0 || cy < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The product is formed in 64 bits, since the byte count of two legal sides can exceed 32 bits.
  if (cx > kMaxSide || cy > kMaxSide ||
      static_cast<uint64_t>(cx) * static_cast<uint64_t>(cy) * 4 > kMaxBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return true;
}

// Returns a registered, all-black bitmap that no DC owns, or null with the last error set.
std::shared_ptr<Bitmap> make_bitmap(int cx, int cy, bool mono) {
  if (!bitmap_size_ok(cx, cy)) return nullptr;
  auto px = std::make_shared<MemoryPixels>(cx, cy);
  if (!px->ok()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto bm = std::make_shared<Bitmap>();
  bm->target = std::move(px);
  bm->mono = mono;
  bm->width = cx;
  bm->height = cy;
  register_object(bm, HandleKind::GdiBitmap);
  return bm;
}

}  // namespace gdi

// One counter for all stores, so two writes never get the same number, even in different bitmaps.
// Numbers start at 1. Relaxed order is enough because only uniqueness matters; the counter does
// not publish pixel data.
uint64_t next_write_generation() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// ---- The window layer's DCs -------------------------------------------------------------

namespace {

// A window's framebuffer seen as a bitmap: never selectable, never deletable by callers.
std::shared_ptr<gdi::Bitmap> pseudo_bitmap(std::shared_ptr<DrawTarget> target) {
  auto bm = std::make_shared<gdi::Bitmap>();
  // Width and height are not filled in here. GetObjectA and GetDeviceCaps take the size from the
  // locked canvas instead, which works for window targets and memory bitmaps alike.
  bm->target = std::move(target);
  bm->external = true;
  bm->pseudo = true;
  gdi::register_object(bm, HandleKind::GdiBitmap);
  return bm;
}

}  // namespace

HDC CreateTargetDC(std::shared_ptr<DrawTarget> target) {
  if (!target) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The false marks it as a window DC: SelectObject will not exchange its bitmap, and it has to be
  // ended with DeleteTargetDC.
  auto dc = gdi::new_dc(false, pseudo_bitmap(std::move(target)));
  return static_cast<HDC>(dc->handle);
}

bool DeleteTargetDC(HDC hdc) {
  return gdi::end_dc(hdc, false);
}

}  // namespace plx

using namespace plx;
using namespace plx::gdi;

// ---- Stock objects and queries ----------------------------------------------------------

HGDIOBJ GetStockObject(int i) {
  PLX_FAULT_POINT("GetStockObject", nullptr);
  // Listing the constants is the range check: stock_brush and stock_pen index their arrays
  // unchecked, and stock_font would answer an unknown number with the system font.
  switch (i) {
    case WHITE_BRUSH:
    case LTGRAY_BRUSH:
    case GRAY_BRUSH:
    case DKGRAY_BRUSH:
    case BLACK_BRUSH:
    case NULL_BRUSH:
      return stock_brush(i)->handle;
    case WHITE_PEN:
    case BLACK_PEN:
    case NULL_PEN:
      return stock_pen(i)->handle;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
    case SYSTEM_FIXED_FONT:
    case DEFAULT_GUI_FONT:
      return stock_font(i)->handle;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

DWORD GetObjectType(HGDIOBJ h) {
  PLX_FAULT_POINT("GetObjectType", 0);
  switch (registry().kind_of(h)) {
    case HandleKind::GdiPen:
      return OBJ_PEN;
    case HandleKind::GdiBrush:
      return OBJ_BRUSH;
    case HandleKind::GdiFont:
      return OBJ_FONT;
    case HandleKind::GdiBitmap:
      return OBJ_BITMAP;
    case HandleKind::GdiDC: {
      auto dc = registry().find_as<DC>(h, HandleKind::GdiDC);
      // The DC may have been deleted between the two lookups; it is then reported as an invalid
      // handle.
      if (dc) return dc->memory ? OBJ_MEMDC : OBJ_DC;
      break;
    }
    default:
      break;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

int GetObjectA(HANDLE h, int c, LPVOID pv) {
  PLX_FAULT_POINT("GetObjectA", 0);
  switch (registry().kind_of(h)) {
    case HandleKind::GdiBitmap: {
      auto bm = find_bitmap(static_cast<HBITMAP>(h));
      if (!bm) return 0;
      // Without a buffer the call returns the size needed, for bitmaps and fonts alike.
      if (pv == nullptr) return sizeof(BITMAP);
      BITMAP info{};
      {
        // The lock is confined to this block because only the size comes from the canvas.
        CanvasLock lock(*bm, Access::kRead);
        info.bmWidth = lock.canvas().width;
        info.bmHeight = lock.canvas().height;
      }
      info.bmPlanes = 1;
      info.bmBitsPixel = bm->mono ? 1 : 32;
      // Monochrome rows are padded to 16 bits: 17 pixels give (17 + 15) / 16 = 2 words, so 4
      // bytes. At 32 bits the same row takes 68 bytes.
      info.bmWidthBytes = bm->mono ? ((info.bmWidth + 15) / 16) * 2 : info.bmWidth * 4;
      // A short buffer receives the leading part of the structure, and the return value says how
      // many bytes were copied. Zero or a negative count is an error.
      int n = c < static_cast<int>(sizeof(BITMAP)) ? c : static_cast<int>(sizeof(BITMAP));
      if (n <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      std::memcpy(pv, &info, static_cast<size_t>(n));
      return n;
    }
    case HandleKind::GdiFont: {
      auto f = registry().find_as<Font>(h, HandleKind::GdiFont);
      if (!f) break;
      if (pv == nullptr) return sizeof(LOGFONTA);
      int n = c < static_cast<int>(sizeof(LOGFONTA)) ? c : static_cast<int>(sizeof(LOGFONTA));
      if (n <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      std::memcpy(pv, &f->lf, static_cast<size_t>(n));
      return n;
    }
    case HandleKind::GdiPen:
    case HandleKind::GdiBrush:
      // Their descriptions (LOGPEN, LOGBRUSH) are not part of this subset.
      SetLastError(ERROR_NOT_SUPPORTED);
      return 0;
    default:
      break;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

BOOL DeleteObject(HGDIOBJ ho) {
  PLX_FAULT_POINT("DeleteObject", FALSE);
  // Held from the in-use test to the removal, so SelectObject cannot select the object in between.
  std::lock_guard<std::mutex> lock(selection_mutex());
  HandleKind kind = registry().kind_of(ho);
  std::shared_ptr<Object> obj;
  switch (kind) {
    case HandleKind::GdiPen:
      obj = registry().find_as<Pen>(ho, kind);
      break;
    case HandleKind::GdiBrush:
      obj = registry().find_as<Brush>(ho, kind);
      break;
    case HandleKind::GdiFont:
      obj = registry().find_as<Font>(ho, kind);
      break;
    case HandleKind::GdiBitmap:
      obj = registry().find_as<Bitmap>(ho, kind);
      break;
    // DC handles also end up here and fail as invalid; they are ended through end_dc.
    default:
      break;
  }
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Callers may delete stock objects as routine clean-up: the call succeeds and the object stays.
  if (obj->stock) return TRUE;
  bool in_use = obj->selected > 0;
  if (kind == HandleKind::GdiBitmap) {
    auto* bm = static_cast<Bitmap*>(obj.get());
    // Bitmaps are tracked by owner, not by count, because one that is not stock can be in only one
    // DC at a time. Pens, brushes and fonts can be in several.
    in_use = bm->owner != nullptr || bm->pseudo;
  }
  if (in_use) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  registry().remove(ho, kind);
  return TRUE;
}

// ---- Device contexts --------------------------------------------------------------------

HDC CreateCompatibleDC(HDC hdc) {
  PLX_FAULT_POINT("CreateCompatibleDC", nullptr);
  // The argument is only validated. The new DC takes nothing from it and starts with the default 1
  // by 1 monochrome bitmap.
  if (hdc != nullptr && !find_dc(hdc)) return nullptr;
  auto dc = new_dc(true, default_bitmap());
  return static_cast<HDC>(dc->handle);
}

BOOL DeleteDC(HDC hdc) {
  PLX_FAULT_POINT("DeleteDC", FALSE);
  return end_dc(hdc, true) ? TRUE : FALSE;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  PLX_FAULT_POINT("GetCurrentObject", nullptr);
  auto dc = find_dc(hdc);
  if (!dc) return nullptr;
  // The DC's mutex is enough for reading the selection, since SelectObject holds it too while
  // replacing these pointers.
  std::lock_guard<std::mutex> lock(dc->mutex);
  switch (type) {
    case OBJ_PEN:
      return dc->state.pen->handle;
    case OBJ_BRUSH:
      return dc->state.brush->handle;
    case OBJ_FONT:
      return dc->state.font->handle;
    case OBJ_BITMAP:
      return dc->state.bitmap->handle;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  PLX_FAULT_POINT("SelectObject", nullptr);
  // Taken before the DC is looked up, so end_dc cannot release the selection while this call is
  // changing it.
  std::lock_guard<std::mutex> lock(selection_mutex());
  auto dc = registry().find_as<DC>(hdc, HandleKind::GdiDC);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::lock_guard<std::mutex> dc_lock(dc->mutex);
  DCState& st = dc->state;
  HandleKind kind = registry().kind_of(h);
  switch (kind) {
    case HandleKind::GdiPen: {
      auto pen = registry().find_as<Pen>(h, kind);
      if (!pen) break;
      // Selecting the pen that is already selected evens out: its count goes up by one and down
      // again. Brushes and fonts work the same way.
      ++pen->selected;
      --st.pen->selected;
      void* old = st.pen->handle;
      st.pen = pen;
      return old;
    }
    case HandleKind::GdiBrush: {
      auto brush = registry().find_as<Brush>(h, kind);
      if (!brush) break;
      ++brush->selected;
      --st.brush->selected;
      void* old = st.brush->handle;
      st.brush = brush;
      return old;
    }
    case HandleKind::GdiFont: {
      auto font = registry().find_as<Font>(h, kind);
      if (!font) break;
      ++font->selected;
      --st.font->selected;
      void* old = st.font->handle;
      st.font = font;
      return old;
    }
    case HandleKind::GdiBitmap: {
      auto bm = registry().find_as<Bitmap>(h, kind);
      if (!bm) break;
      // Has to come before the owner test, which would refuse a bitmap that this very DC already
      // owns.
      if (bm == st.bitmap) return h;
      // Only memory DCs accept another bitmap, and a bitmap that is not stock can be in just one
      // DC. Select the old bitmap back, or delete the DC, before using it elsewhere.
      if (!dc->memory || bm->pseudo || (!bm->stock && bm->owner != nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      // Frees the outgoing bitmap for other DCs before the new one is claimed.
      if (!st.bitmap->stock && st.bitmap->owner == dc.get()) st.bitmap->owner = nullptr;
      if (!bm->stock) bm->owner = dc.get();
      void* old = st.bitmap->handle;
      st.bitmap = bm;
      return old;
    }
    default:
      break;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

int GetDeviceCaps(HDC hdc, int index) {
  PLX_FAULT_POINT("GetDeviceCaps", 0);
  auto dc = find_dc(hdc);
  if (!dc) return 0;
  // Works on a copy of the state, so the DC's mutex is not held by this function while the canvas
  // is locked below.
  DCState st = dc->snapshot();
  switch (index) {
    case HORZRES:
    case VERTRES: {
      CanvasLock lock(*st.bitmap, Access::kRead);
      return index == HORZRES ? lock.canvas().width : lock.canvas().height;
    }
    case BITSPIXEL:
      // A window DC reports 32 whatever its bitmap says; only a memory DC can be monochrome.
      return dc->memory && st.bitmap->mono ? 1 : 32;
    case PLANES:
      return 1;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return 96;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

// ---- Bitmaps ----------------------------------------------------------------------------

HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  PLX_FAULT_POINT("CreateCompatibleBitmap", nullptr);
  auto dc = find_dc(hdc);
  if (!dc) return nullptr;
  bool mono;
  {
    std::lock_guard<std::mutex> lock(dc->mutex);
    // A memory DC passes on the format of its selected bitmap. A new one still holds the
    // monochrome default, so a bitmap made from it is monochrome too; pass a window DC to get
    // colour.
    mono = dc->memory && dc->state.bitmap->mono;
  }
  // A zero side gives a 1 by 1 monochrome bitmap, unless the other side is negative: (0, 5)
  // succeeds and (0, -5) fails. Two nonzero sides are checked in make_bitmap.
  if (cx == 0 || cy == 0) {
    if (cx < 0 || cy < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    cx = cy = 1;
    mono = true;
  }
  auto bm = make_bitmap(cx, cy, mono);
  return bm ? static_cast<HBITMAP>(bm->handle) : nullptr;
}

HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits) {
  PLX_FAULT_POINT("CreateBitmap", nullptr);
  if (nPlanes != 1 || (nBitCount != 1 && nBitCount != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (nWidth == 0 || nHeight == 0) {
    if (nWidth < 0 || nHeight < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto bm = make_bitmap(1, 1, true);
    return bm ? static_cast<HBITMAP>(bm->handle) : nullptr;
  }
  bool mono = nBitCount == 1;
  auto bm = make_bitmap(nWidth, nHeight, mono);
  if (!bm) return nullptr;
  // Without initial bits the bitmap stays black, as it was allocated.
  if (lpBits != nullptr) {
    CanvasLock lock(*bm);
    Canvas& c = lock.canvas();
    const uint8_t* bytes = static_cast<const uint8_t*>(lpBits);
    // Source rows are padded to 16 bits for monochrome, so 10 pixels take 2 bytes and 17 take 4.
    // Rows of 32-bit pixels have no padding.
    size_t row_bytes =
        mono ? ((static_cast<size_t>(nWidth) + 15) / 16) * 2 : static_cast<size_t>(nWidth) * 4;
    for (int y = 0; y < nHeight; ++y) {
      const uint8_t* r = bytes + row_bytes * static_cast<size_t>(y);
      uint32_t* d = c.row(y);
      for (int x = 0; x < nWidth; ++x) {
        if (mono) {
          // The leftmost pixel is the highest bit of its byte. For x = 10 that is byte 1, shifted
          // right by 7 - 2 = 5. A set bit becomes white.
          d[x] = ((r[x >> 3] >> (7 - (x & 7))) & 1) ? 0x00FFFFFF : 0;
        } else {
          uint32_t v;
          // memcpy because the caller's bits need not be aligned for a uint32_t.
          std::memcpy(&v, r + 4 * static_cast<size_t>(x), 4);
          d[x] = v & 0x00FFFFFF;
        }
      }
    }
  }
  return static_cast<HBITMAP>(bm->handle);
}

// ---- Pens, brushes, fonts, colours ------------------------------------------------------

HPEN CreatePen(int iStyle, int cWidth, COLORREF color) {
  PLX_FAULT_POINT("CreatePen", nullptr);
  if (iStyle < PS_SOLID || iStyle > PS_INSIDEFRAME || cWidth > 4096) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (cWidth < 0) cWidth = 0;
  // Dashes exist only for one-pixel pens; we draw every visible style solid.
  int style = iStyle == PS_NULL ? PS_NULL : PS_SOLID;
  return static_cast<HPEN>(new_pen(style, cWidth, color, false)->handle);
}

HBRUSH CreateSolidBrush(COLORREF color) {
  PLX_FAULT_POINT("CreateSolidBrush", nullptr);
  return static_cast<HBRUSH>(new_brush(color, false, false)->handle);
}

DWORD GetSysColor(int nIndex) {
  // An invalid index gives 0, which is also black, and sets no error. GetSysColorBrush returns
  // null for the same index and so tells the two apart.
  return valid_sys_color(nIndex) ? kSysColors[nIndex] : 0;
}

HBRUSH GetSysColorBrush(int nIndex) {
  PLX_FAULT_POINT("GetSysColorBrush", nullptr);
  if (!valid_sys_color(nIndex)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The same shared brush on each call. It is a stock object, so deleting it has no effect.
  return static_cast<HBRUSH>(stock().sys_brushes[nIndex]->handle);
}

HFONT CreateFontIndirectA(const LOGFONTA* lplf) {
  PLX_FAULT_POINT("CreateFontIndirectA", nullptr);
  if (lplf == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return static_cast<HFONT>(new_font(*lplf, false)->handle);
}

HFONT CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                  DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                  DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily,
                  LPCSTR pszFaceName) {
  PLX_FAULT_POINT("CreateFontA", nullptr);
  LOGFONTA lf{};
  lf.lfHeight = cHeight;
  lf.lfWidth = cWidth;
  lf.lfEscapement = cEscapement;
  lf.lfOrientation = cOrientation;
  lf.lfWeight = cWeight;
  // Any nonzero flag becomes 1; a plain cast to BYTE would turn a value such as 0x100 into 0.
  lf.lfItalic = bItalic ? 1 : 0;
  lf.lfUnderline = bUnderline ? 1 : 0;
  lf.lfStrikeOut = bStrikeOut ? 1 : 0;
  lf.lfCharSet = static_cast<BYTE>(iCharSet);
  lf.lfOutPrecision = static_cast<BYTE>(iOutPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(iClipPrecision);
  lf.lfQuality = static_cast<BYTE>(iQuality);
  lf.lfPitchAndFamily = static_cast<BYTE>(iPitchAndFamily);
  // With a null name the zero-initialised lfFaceName stays empty.
  if (pszFaceName != nullptr) {
    // Cut at a character boundary so that a long UTF-8 name never ends in half a character.
    size_t n = std::strlen(pszFaceName);
    // At most 31 bytes fit beside the terminator. If byte 31 is the second half of a character
    // that starts at byte 30, n moves back to 30 and the whole character is dropped.
    if (n > LF_FACESIZE - 1) {
      n = LF_FACESIZE - 1;
      while (n > 0 && (static_cast<unsigned char>(pszFaceName[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(lf.lfFaceName, pszFaceName, n);
    lf.lfFaceName[n] = '\0';
  }
  return static_cast<HFONT>(new_font(lf, false)->handle);
}
