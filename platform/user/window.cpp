// Window classes and windows: creation and destruction, procedures, the default procedure,
// geometry, painting, and the device contexts on the client framebuffer.
#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "core/fault.h"
#include "user/core.h"
#include "win32/error.h"
#include "win32/gdi.h"
#include "win32/kernel.h"

namespace plx {
namespace {

// Guards the class map, g_next_atom, and the `windows` count and cached bgPixel of the classes. It
// is not recursive, so find_class must not be called while it is held.
std::mutex& classes_mutex() {
  static std::mutex m;
  return m;
}
// Each registered class sits here twice, under its lower-case name and under "#" plus its atom.
// The map is allocated once and not freed, so it can still be used while static objects are
// destroyed at exit.
std::map<std::string, std::shared_ptr<WindowClass>>& classes() {
  static auto* c = new std::map<std::string, std::shared_ptr<WindowClass>>();
  return *c;
}
ATOM g_next_atom = 0xC000;

// Guards the list of live windows. WindowFromDC takes a window's own mutex while holding this one,
// so code that holds a window's mutex must not ask for this one.
std::mutex& windows_mutex() {
  static std::mutex m;
  return m;
}
std::vector<std::shared_ptr<Window>>& windows() {
  static auto* w = new std::vector<std::shared_ptr<Window>>();
  return *w;
}

// Only A to Z are folded, so bytes of 0x80 and above pass through unchanged and the result does
// not depend on the locale. Null becomes an empty string.
std::string lower_ascii(const char* s) {
  std::string r = s ? s : "";
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// The class name as a string, also for an atom in the low word.
std::string class_key(const char* name) {
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
  return lower_ascii(name);
}

// An inverted rectangle counts as empty too, which lets rect_intersect recognise rectangles that
// do not meet.
bool rect_empty(const RECT& r) {
  return r.right <= r.left || r.bottom <= r.top;
}

// Gives the bounding box, which may cover area that is in neither input: {0,0,10,10} and
// {50,50,60,60} give {0,0,60,60}. An empty input is skipped, so that it does not stretch the box
// towards its own corner.
RECT rect_union(const RECT& a, const RECT& b) {
  if (rect_empty(a)) return b;
  if (rect_empty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// Rectangles that do not overlap give all zeros instead of an inverted rectangle.
RECT rect_intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (rect_empty(r)) return RECT{0, 0, 0, 0};
  return r;
}

// A 1 x 1 target to learn which pixel a brush paints.
class PixelTarget : public DrawTarget {
 public:
  uint32_t pixel = 0;
  uint32_t* lock(int* w, int* h, int* stride) override {
    *w = *h = *stride = 1;
    return &pixel;
  }
  void unlock(const RECT&) override {}
};

// Set by MoveWindow around the backend call, so that a NotifyClientResized arriving on the same
// thread meanwhile is ignored. MoveWindow itself then updates the size and sends WM_SIZE.
thread_local bool t_in_move = false;
constexpr int kMaxFramebufferSide = 16384;

LRESULT CALLBACK builtin_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(h, m, wp, lp);
}

// The class used when CreateBackendWindow gets no class name. It is built once, on first use, and
// is not put in the class map, so find_class cannot return it and it cannot be unregistered.
std::shared_ptr<WindowClass> builtin_class() {
  static std::shared_ptr<WindowClass> cls = [] {
    auto c = std::make_shared<WindowClass>();
    c->name = c->key = "plx backend window";
    c->wc.cbSize = sizeof(WNDCLASSEXA);
    c->wc.lpfnWndProc = builtin_proc;
    c->wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    return c;
  }();
  return cls;
}

std::shared_ptr<Window> checked_window(HWND h) {
  auto w = find_window(h);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// The size is copied under the lock and the message is sent after it is released, because the
// window procedure may call functions that take the same mutex.
void send_size(Window& w) {
  SIZE c;
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    c = w.client;
  }
  call_proc(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.cx, c.cy));
}

}  // namespace

HandleRegistry& user_handles() {
  static auto* r = new HandleRegistry();
  return *r;
}

std::shared_ptr<WindowClass> find_class(const char* name) {
  std::lock_guard<std::mutex> lock(classes_mutex());
  auto it = classes().find(class_key(name));
  return it == classes().end() ? nullptr : it->second;
}

// Finds the class background as a pixel by filling a 1 x 1 target with the brush and reading it
// back. In bgPixel -2 means not yet worked out and -1 means no usable brush; other values are the
// colour without its top byte. The result is cached, so the fill happens once per class, and
// Framebuffer::resize takes it as its fill value.
int64_t class_background_pixel(WindowClass& cls) {
  std::lock_guard<std::mutex> lock(classes_mutex());
  if (cls.bgPixel != -2) return cls.bgPixel;
  cls.bgPixel = -1;
  if (cls.wc.hbrBackground) {
    auto t = std::make_shared<PixelTarget>();
    t->pixel = 0x01020304;
    if (HDC dc = CreateTargetDC(t)) {
      RECT r{0, 0, 1, 1};
      if (FillRect(dc, &r, cls.wc.hbrBackground)) cls.bgPixel = t->pixel & 0xFFFFFF;
      DeleteTargetDC(dc);
    }
  }
  return cls.bgPixel;
}

// ---- framebuffer

uint32_t* Framebuffer::lock(int* width, int* height, int* stride) {
  // Locks for writing: the generation moves on before any pixel is changed, while
  // locked_generation_ keeps the value from before. The mutex stays held until unlock.
  uint32_t* px = lock_read(width, height, stride);
  generation_ = next_write_generation();
  return px;
}

// Returns with the mutex held, so each call needs a matching unlock, even when the framebuffer is
// empty and the result is null. The stride is counted in pixels and equals the width.
uint32_t* Framebuffer::lock_read(int* width, int* height, int* stride) {
  mutex_.lock();
  *width = width_;
  *height = height_;
  *stride = width_;
  locked_generation_ = generation_;
  return pixels_.empty() ? nullptr : pixels_.data();
}

// Meant for use between lock and unlock, as it reads without taking the mutex. After lock_read the
// two values are equal; after lock they differ, since lock has already taken a new generation.
bool Framebuffer::generation(uint64_t* before, uint64_t* now) {
  *before = locked_generation_;
  *now = generation_;
  return true;
}

// Ends what lock or lock_read began. The changed area is clipped to the framebuffer before it goes
// to the backend, and an empty one, as after a pure read, presents nothing. The backend is called
// with the mutex still held, so present must not call back into this framebuffer's locking
// methods.
void Framebuffer::unlock(const RECT& changed) {
  if (backend_ && !rect_empty(changed)) {
    RECT c = rect_intersect(changed, RECT{0, 0, width_, height_});
    if (!rect_empty(c)) backend_->present(pixels_.data(), width_, height_, width_, c);
  }
  mutex_.unlock();
}

// Keeps the overlapping top left part of the old picture and paints new area with `fill`, where a
// negative value means 0. Growing from 100 x 50 to 200 x 80 copies 50 rows of 100 pixels and
// leaves the rest filled.
void Framebuffer::resize(int width, int height, int64_t fill) {
  std::lock_guard<std::mutex> lock(mutex_);
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == width_ && height == height_) return;
  // The framebuffer never grows beyond what a bitmap may be; a window larger than that
  // shows its framebuffer's part.
  width = std::min(width, kMaxFramebufferSide);
  height = std::min(height, kMaxFramebufferSide);
  // Compared again after the limit is applied: a window going from 17000 to 18000 wide is 16384
  // both times, and needs no new buffer.
  if (width == width_ && height == height_) return;
  uint32_t px = fill < 0 ? 0 : static_cast<uint32_t>(fill);
  std::vector<uint32_t> next;
  try {
    // The new buffer is filled completely before any member changes, so a failed allocation leaves
    // pixels, width and height consistent with one another.
    next.assign(static_cast<size_t>(width) * height, px);
  } catch (const std::bad_alloc&) {
    return;  // keeps the old size: drawing stays inside it
  }
  int cw = std::min(width, width_), ch = std::min(height, height_);
  // Copied row by row because the row length changes with the width, so the same pixel has a
  // different offset in each buffer.
  for (int y = 0; y < ch; ++y)
    std::memcpy(&next[static_cast<size_t>(y) * width], &pixels_[static_cast<size_t>(y) * width_],
                static_cast<size_t>(cw) * 4);
  pixels_.swap(next);
  width_ = width;
  height_ = height;
  generation_ = next_write_generation();
  if (backend_ && width_ > 0 && height_ > 0)
    backend_->present(pixels_.data(), width_, height_, width_, RECT{0, 0, width_, height_});
}

// The backend is held as a plain pointer that this class does not own. DestroyWindow passes null
// here before it destroys the backend, so that later drawing no longer reaches it.
void Framebuffer::attach(WindowBackend* backend) {
  std::lock_guard<std::mutex> lock(mutex_);
  backend_ = backend;
}

// `fn` runs with the mutex held. The pointer is valid only during the call, and `fn` must not use
// this framebuffer's other locking methods.
void Framebuffer::read(const std::function<void(const uint32_t*, int, int, int)>& fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  fn(pixels_.data(), width_, height_, width_);
}

int Framebuffer::width() {
  std::lock_guard<std::mutex> lock(mutex_);
  return width_;
}
int Framebuffer::height() {
  std::lock_guard<std::mutex> lock(mutex_);
  return height_;
}

// ---- windows

std::shared_ptr<Window> find_window(HWND hwnd) {
  if (!hwnd) return nullptr;
  return user_handles().find_as<Window>(hwnd, HandleKind::Window);
}

// Returns a copy of the list that shares ownership, so the caller can destroy windows while
// walking it without holding windows_mutex.
std::vector<std::shared_ptr<Window>> thread_windows(DWORD thread) {
  std::vector<std::shared_ptr<Window>> out;
  std::lock_guard<std::mutex> lock(windows_mutex());
  for (auto& w : windows())
    if (w->thread == thread) out.push_back(w);
  return out;
}

// Call this with no window or class mutex held: the procedure is application code that may call
// back into any function here. It may also destroy the window, so the caller needs its own
// shared_ptr to keep `w` alive.
LRESULT call_proc(Window& w, UINT msg, WPARAM wp, LPARAM lp) {
  WNDPROC p = w.proc;
  if (!p) return 0;
  return p(w.hwnd, msg, wp, lp);
}

// Adds the clipped area to the update rectangle, or the whole client area when `r` is null, and
// then wakes the queue of the owning thread. An area outside the client leaves the window and its
// queue untouched. A pending erase is kept when a later call passes erase = false; BeginPaint or a
// full ValidateRect clears it.
void invalidate(Window& w, const RECT* r, bool erase) {
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    RECT client{0, 0, w.client.cx, w.client.cy};
    RECT add = r ? rect_intersect(*r, client) : client;
    if (rect_empty(add)) return;
    w.update = rect_union(w.update, add);
    if (erase) w.erasePending = true;
  }
  // The window mutex is already released here, so the window and queue mutexes are not held
  // together. The hint is set before the wake, so a woken thread finds it.
  if (auto q = queue_of(w.thread)) {
    {
      std::lock_guard<std::mutex> lock(q->mutex);
      q->paintHint = true;
    }
    q->wake();
  }
}

// The backend is asked only on the window's own thread; other threads keep working with the last
// values stored. It is queried before the mutex is taken, so a backend that reports a resize from
// inside these calls does not deadlock.
void refresh_geometry(Window& w) {
  if (!w.backend || w.thread != GetCurrentThreadId()) return;
  RECT wr = w.backend->window_rect();
  SIZE cs = w.backend->client_size();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.windowRect = wr;
  w.client = cs;
}

// Resizes the framebuffer to the window's client size.
static void follow_client(Window& w) {
  SIZE c;
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    c = w.client;
  }
  w.fb->resize(c.cx, c.cy, class_background_pixel(*w.cls));
}

// Builds the window in a fixed order: handle, backend, registration in the class count and window
// list, framebuffer, and then the creation messages. Returns null with the last error set when the
// class, the backend or the class menu fails, and with ERROR_SUCCESS when the procedure refuses
// the window.
HWND CreateBackendWindow(std::unique_ptr<WindowBackend> backend, DWORD exStyle,
                         const char* className, const char* title, DWORD style, int x, int y,
                         int width, int height, HMENU menu, HINSTANCE instance, void* param) {
  std::shared_ptr<WindowClass> cls = className ? find_class(className) : builtin_class();
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  if (!backend) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Remembers that the menu was loaded here. If the backend then fails, only such a menu is
  // destroyed, while one passed in stays with the caller.
  bool classMenu = false;
  if (!menu && cls->wc.lpszMenuName) {
    menu =
        LoadMenuA(instance, cls->menuName.empty() ? cls->wc.lpszMenuName : cls->menuName.c_str());
    if (!menu) return nullptr;
    classMenu = true;
  }

  auto w = std::make_shared<Window>();
  w->thread = GetCurrentThreadId();
  w->cls = cls;
  w->proc = cls->wc.lpfnWndProc;
  w->style = style;
  w->exStyle = exStyle;
  w->instance = instance;
  w->title = title ? title : "";
  w->menu = menu;
  // Extra bytes are rounded up to slots of 8: cbWndExtra = 12 gives (12 + 7) / 8 = 2 slots,
  // reached at the offsets 0 and 8.
  if (cls->wc.cbWndExtra > 0) w->extra.resize((cls->wc.cbWndExtra + 7) / 8, 0);
  // The handle has to exist before the backend is created, since it is passed along in the
  // parameters, so a failure of the backend must remove it again.
  w->hwnd = static_cast<HWND>(user_handles().add(HandleKind::Window, w));
  this_queue();

  BackendWindowParams bp{};
  bp.hwnd = w->hwnd;
  bp.title = w->title.c_str();
  bp.defaultPos = x == CW_USEDEFAULT;
  bp.x = bp.defaultPos ? 0 : x;
  bp.y = bp.defaultPos ? 0 : y;
  // A default width replaces the height as well, whatever was passed for it. Both become two
  // thirds of the screen: with the fallback of 1024 x 768 that is 682 x 512.
  if (width == CW_USEDEFAULT) {
    int sw = 0, sh = 0;
    if (!toolkit_screen_size(&sw, &sh)) sw = 1024, sh = 768;
    width = sw * 2 / 3;
    height = sh * 2 / 3;
  }
  bp.width = std::clamp(width, 0, 32767);
  bp.height = std::clamp(height, 0, 32767);
  bp.menu = menu;
  bp.style = style;
  w->backend = std::move(backend);
  if (!w->backend->create(bp)) {
    // Saved first, because the cleanup calls below may overwrite the last error.
    DWORD err = GetLastError();
    user_handles().remove(w->hwnd, HandleKind::Window);
    if (classMenu) DestroyMenu(menu);
    SetLastError(err ? err : ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(classes_mutex());
    // Counted only once the backend exists, so the failure path above has nothing to undo. From
    // here on every failure goes through DestroyWindow, which lowers the count and removes the
    // list entry.
    cls->windows++;
  }
  {
    std::lock_guard<std::mutex> lock(windows_mutex());
    windows().push_back(w);
  }
  refresh_geometry(*w);
  // Sized before the backend is attached, so this first resize presents nothing. The creation
  // messages come later and can already draw on a framebuffer of the right size.
  follow_client(*w);
  w->fb->attach(w->backend.get());
  if (cls->wc.hIcon || cls->wc.hIconSm)
    w->backend->set_icons(cls->wc.hIcon, cls->wc.hIconSm ? cls->wc.hIconSm : cls->wc.hIcon);

  RECT wr;
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    wr = w->windowRect;
  }
  CREATESTRUCTA cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.cx = wr.right - wr.left;
  cs.cy = wr.bottom - wr.top;
  cs.x = wr.left;
  cs.y = wr.top;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = w->title.c_str();
  cs.lpszClass = className ? className : cls->name.c_str();
  cs.dwExStyle = exStyle;
  HWND h = w->hwnd;
  // A procedure that returns 0 here refuses the window. DestroyWindow still sends WM_DESTROY and
  // WM_NCDESTROY, and the last error is cleared afterwards so that errors from the teardown do not
  // show.
  if (!call_proc(*w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(h);
    SetLastError(ERROR_SUCCESS);
    return nullptr;
  }
  RECT calc = wr;
  call_proc(*w, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&calc));
  if (call_proc(*w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    SetLastError(ERROR_SUCCESS);
    return nullptr;
  }
  // WM_CREATE may succeed and still have destroyed the window. `w` keeps the object alive, so the
  // handle lookup is what tells.
  if (!find_window(h)) return nullptr;  // destroyed by its own procedure
  send_size(*w);
  call_proc(*w, WM_MOVE, 0, MAKELPARAM(wr.left, wr.top));
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return h;
}

bool ReadFramebuffer(HWND hwnd,
                     void (*fn)(void* ctx, const uint32_t* pixels, int width, int height,
                                int stride),
                     void* ctx) {
  auto w = find_window(hwnd);
  if (!w) return false;
  w->fb->read([&](const uint32_t* p, int wd, int ht, int st) { fn(ctx, p, wd, ht, st); });
  return true;
}

// Posts to the queue of the window's thread rather than calling the procedure, so the handler runs
// when that thread takes the message. A handle that no longer exists is ignored.
void NotifyInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto w = find_window(hwnd);
  if (!w) return;
  if (message >= WM_KEYDOWN && message <= WM_SYSCHAR) {
    // A disabled window takes no keyboard input.
    std::lock_guard<std::mutex> lock(w->mutex);
    if (!w->enabled) return;
  }
  post(w->thread, hwnd, message, wParam, lParam);
}

// Handles a resize that came from the backend. The new size is stored and the framebuffer follows
// before WM_SIZE is posted, so the handler can draw at the new size. A report of the size already
// stored is dropped, which avoids repeated messages.
void NotifyClientResized(HWND hwnd, int width, int height) {
  auto w = find_window(hwnd);
  if (!w || t_in_move) return;
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    if (w->client.cx == width && w->client.cy == height) return;
    w->client = SIZE{width, height};
  }
  follow_client(*w);
  post(w->thread, hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
  // Without one of these styles no repaint of the old content is asked for here; with either one
  // the whole client area is invalidated and erased.
  if (w->cls->wc.style & (CS_HREDRAW | CS_VREDRAW)) invalidate(*w, nullptr, true);
}

void NotifyCloseRequested(HWND hwnd) {
  if (auto w = find_window(hwnd)) post(w->thread, hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Only an item that is found in the menu and is disabled blocks the command. An id that the menu
// does not contain, or a window without a menu, still gets WM_COMMAND.
void NotifyMenuCommand(HWND hwnd, UINT id) {
  auto w = find_window(hwnd);
  if (!w) return;
  HMENU menu;
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    menu = w->menu;
    if (!w->enabled) return;
  }
  bool found = false;
  if (menu && !menu_item_enabled(menu, id, &found) && found) return;
  post(w->thread, hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

void NotifyExposed(HWND hwnd, const RECT& area, bool erase) {
  if (auto w = find_window(hwnd)) invalidate(*w, &area, erase);
}

bool open_menu_for(Window& w, char32_t ch) {
  if (!w.backend) return false;
  // The letter is folded to lower case for the backend, so Alt+F and Alt+Shift+F open the same
  // menu. Characters outside A to Z go through as they are.
  if (ch >= 'A' && ch <= 'Z') ch = ch - 'A' + 'a';
  return w.backend->open_menu(ch);
}

}  // namespace plx

using namespace plx;

// Checks the structure, copies it, and files the class under two keys so that CreateWindowExA
// accepts either the name or the returned atom. The first atom, 0xC000, is filed as "#49152",
// which is the key that class_key builds for it.
ATOM RegisterClassExA(const WNDCLASSEXA* lpwcx) {
  PLX_FAULT_POINT("RegisterClassExA", 0);
  if (!lpwcx || (lpwcx->cbSize != sizeof(WNDCLASSEXA) && lpwcx->cbSize != 48) ||
      !lpwcx->lpfnWndProc || !lpwcx->lpszClassName || IS_INTRESOURCE(lpwcx->lpszClassName) ||
      strlen(lpwcx->lpszClassName) > 256 || lpwcx->cbWndExtra < 0 || lpwcx->cbClsExtra < 0 ||
      lpwcx->cbWndExtra > 40000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto c = std::make_shared<WindowClass>();
  c->name = lpwcx->lpszClassName;
  c->key = lower_ascii(lpwcx->lpszClassName);
  c->wc = *lpwcx;
  c->wc.cbSize = sizeof(WNDCLASSEXA);
  // A menu name given as a string is copied, because the caller's buffer need not outlive this
  // call. A resource number stays in wc.lpszMenuName, and the empty menuName tells
  // CreateBackendWindow to use it.
  if (lpwcx->lpszMenuName && !IS_INTRESOURCE(lpwcx->lpszMenuName))
    c->menuName = lpwcx->lpszMenuName;
  c->wc.lpszClassName = nullptr;  // the copy in `name` is the one that lives
  // The lock covers the duplicate check, the atom and both insertions, so two threads registering
  // the same name cannot both succeed.
  std::lock_guard<std::mutex> lock(classes_mutex());
  if (classes().count(c->key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  c->atom = g_next_atom++;
  classes()[c->key] = c;
  classes()["#" + std::to_string(c->atom)] = c;
  return c->atom;
}

BOOL UnregisterClassA(LPCSTR lpClassName, HINSTANCE) {
  PLX_FAULT_POINT("UnregisterClassA", FALSE);
  if (!lpClassName) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(classes_mutex());
  auto it = classes().find(class_key(lpClassName));
  if (it == classes().end()) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // This copy of the shared_ptr keeps the class alive between the two erases, since the second key
  // is built from its atom. Windows hold their class too, but the count check has already ruled
  // them out.
  auto c = it->second;
  if (c->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  classes().erase(c->key);
  classes().erase("#" + std::to_string(c->atom));
  return TRUE;
}

HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X,
                     int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                     HINSTANCE hInstance, LPVOID lpParam) {
  PLX_FAULT_POINT("CreateWindowExA", nullptr);
  if (!lpClassName || !find_class(lpClassName)) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  // Child windows are not supported: each window made here gets a backend of its own.
  if (dwStyle & WS_CHILD) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (hWndParent && !find_window(hWndParent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  auto backend = make_default_backend();
  if (!backend) return nullptr;
  HWND h = CreateBackendWindow(std::move(backend), dwExStyle, lpClassName, lpWindowName, dwStyle, X,
                               Y, nWidth, nHeight, hMenu, hInstance, lpParam);
  if (h && hWndParent) {
    // The owner link is what DestroyWindow follows to take owned windows down with their owner,
    // and what GetParent returns.
    if (auto w = find_window(h)) w->owner = hWndParent;
  }
  return h;
}

// Tears the window down in steps: owned windows, hiding, the two destroy messages, then its
// resources, the handle and the lists. The handle stays valid during the messages, so handlers can
// still use it. Only the owning thread may do this.
BOOL DestroyWindow(HWND hWnd) {
  PLX_FAULT_POINT("DestroyWindow", FALSE);
  auto w = checked_window(hWnd);
  if (!w) return FALSE;
  if (w->thread != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    // A second call, for instance from a WM_DESTROY handler, returns TRUE at once and leaves the
    // work to the first one.
    if (w->destroying) return TRUE;
    w->destroying = true;
  }
  // Walks a snapshot, because each nested call removes an entry from the window list. An owned
  // window on another thread is not in it.
  for (auto& o : thread_windows(w->thread))
    if (o->owner == hWnd) DestroyWindow(o->hwnd);
  if (w->backend) {
    bool wasVisible;
    {
      std::lock_guard<std::mutex> lock(w->mutex);
      wasVisible = w->visible;
      w->visible = false;
    }
    if (wasVisible) w->backend->show(false);
  }
  call_proc(*w, WM_DESTROY, 0, 0);
  call_proc(*w, WM_NCDESTROY, 0, 0);
  // The framebuffer may outlive the window through a device context that shares it, so it must let
  // go of the backend before that is destroyed.
  w->fb->attach(nullptr);
  std::vector<HDC> dcs;
  HMENU menu;
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    // Device contexts that were never released are taken out of the list under the lock and
    // deleted after it, so ReleaseDC cannot find and delete them a second time.
    dcs.swap(w->dcs);
    menu = w->menu;
    w->menu = nullptr;
  }
  for (HDC dc : dcs) DeleteTargetDC(dc);
  if (w->backend) w->backend->destroy();
  if (menu) DestroyMenu(menu);
  user_handles().remove(hWnd, HandleKind::Window);
  {
    std::lock_guard<std::mutex> lock(windows_mutex());
    auto& v = windows();
    v.erase(std::remove(v.begin(), v.end(), w), v.end());
  }
  {
    std::lock_guard<std::mutex> lock(classes_mutex());
    w->cls->windows--;
  }
  // Messages still queued for the window are dropped once its handle is gone.
  drop_window_messages(w->thread, hWnd);
  w->backend.reset();
  return TRUE;
}

BOOL IsWindow(HWND hWnd) {
  return find_window(hWnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd) {
  auto w = find_window(hWnd);
  if (!w) return FALSE;
  std::lock_guard<std::mutex> lock(w->mutex);
  return w->visible ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hWnd) {
  auto w = find_window(hWnd);
  if (!w) return FALSE;
  std::lock_guard<std::mutex> lock(w->mutex);
  return w->enabled ? TRUE : FALSE;
}

// Returns TRUE when the window was disabled before, not when the call succeeded. The backend and
// WM_ENABLE are involved only when the state really changes.
BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  auto w = checked_window(hWnd);
  if (!w) return FALSE;
  bool was;
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    was = w->enabled;
    w->enabled = bEnable != FALSE;
  }
  if (was != (bEnable != FALSE)) {
    if (w->backend) w->backend->set_enabled(bEnable != FALSE);
    call_proc(*w, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
  }
  return was ? FALSE : TRUE;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  auto w = checked_window(hWnd);
  if (!w) return FALSE;
  bool show = nCmdShow != SW_HIDE;
  bool was, first = false;
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    was = w->visible;
    w->visible = show;
    // `first` is true once in a window's life, on the first show, and leads to the full repaint
    // below. Hiding and showing again does not invalidate from here.
    if (show && !w->shownOnce) first = w->shownOnce = true;
  }
  if (was != show) {
    call_proc(*w, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (w->backend) w->backend->show(show);
    // Showing can change the real geometry, so it is read again afterwards and the framebuffer is
    // adjusted to it.
    refresh_geometry(*w);
    follow_client(*w);
  }
  if (show && first) invalidate(*w, nullptr, true);
  return was ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hWnd) {
  auto w = checked_window(hWnd);
  if (!w) return FALSE;
  bool dirty;
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    dirty = !rect_empty(w->update);
  }
  // Calls the procedure directly instead of posting, so the painting is done when this returns.
  // Nothing is sent when the update rectangle is empty.
  if (dirty) call_proc(*w, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL SetForegroundWindow(HWND hWnd) {
  auto w = checked_window(hWnd);
  if (!w) return FALSE;
  if (w->backend && w->thread == GetCurrentThreadId()) w->backend->activate();
  return TRUE;
}

namespace {
// Kept per thread, so GetForegroundWindow, GetActiveWindow and GetFocus see only what this thread
// activated. The handle is not cleared on destruction; GetForegroundWindow looks it up each time
// and gives null for a dead one.
thread_local HWND t_active = nullptr;
}

HWND GetForegroundWindow(void) {
  return find_window(t_active) ? t_active : nullptr;
}
HWND GetActiveWindow(void) {
  return GetForegroundWindow();
}
HWND SetActiveWindow(HWND hWnd) {
  // Read before the change, since the return value is the window that was active until now. Null
  // therefore means either a failure or that there was none.
  HWND prev = GetForegroundWindow();
  if (!SetForegroundWindow(hWnd)) return nullptr;
  t_active = hWnd;
  return prev;
}
HWND GetFocus(void) {
  return GetForegroundWindow();
}
HWND SetFocus(HWND hWnd) {
  return SetActiveWindow(hWnd);
}

LRESULT CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!lpPrevWndFunc) return 0;
  return lpPrevWndFunc(hWnd, Msg, wParam, lParam);
}

// Supplies the default step of several message chains. Alt+F4 becomes WM_SYSCOMMAND with SC_CLOSE,
// that becomes WM_CLOSE, and that destroys the window; each step goes back through the window
// procedure, which can stop it there.
LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  auto w = find_window(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (Msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_ERASEBKGND: {
      HBRUSH br = w->cls->wc.hbrBackground;
      // The 0 tells BeginPaint that nothing was erased, and it then sets fErase so that the
      // application can paint the background itself.
      if (!br || !wParam) return 0;
      RECT r;
      {
        std::lock_guard<std::mutex> lock(w->mutex);
        // During BeginPaint eraseRect holds the area being painted, so only that is filled. For a
        // WM_ERASEBKGND sent at another time it is empty and the whole client area is filled.
        r = rect_empty(w->eraseRect) ? RECT{0, 0, w->client.cx, w->client.cy} : w->eraseRect;
      }
      FillRect(reinterpret_cast<HDC>(wParam), &r, br);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The pair draws nothing more than the background, but BeginPaint empties the update
      // rectangle. Without it the window would stay marked for painting.
      if (BeginPaint(hWnd, &ps)) EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_SYSCOMMAND:
      // The low four bits of the command are masked off before the comparison, as Windows reserves
      // them for its own use.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          SendMessageA(hWnd, WM_CLOSE, 0, 0);
          return 0;
        case SC_KEYMENU:
          open_menu_for(*w, static_cast<char32_t>(lParam));
          return 0;
      }
      return 0;
    case WM_SYSKEYDOWN:
      // Bit 29 of lParam is set while Alt is held, so F4 alone does not close the window.
      if (wParam == VK_F4 && (lParam & (1 << 29))) SendMessageA(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_SYSCHAR:
      if (lParam & (1 << 29)) SendMessageA(hWnd, WM_SYSCOMMAND, SC_KEYMENU, wParam);
      return 0;
    case WM_SETTEXT:
      // SetWindowTextA changes the title itself and sends no WM_SETTEXT, so this call does not
      // loop back here.
      return SetWindowTextA(hWnd, reinterpret_cast<LPCSTR>(lParam));
    case WM_GETTEXT:
      return GetWindowTextA(hWnd, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
      return GetWindowTextLengthA(hWnd);
  }
  return 0;
}

BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString) {
  auto w = checked_window(hWnd);
  if (!w) return FALSE;
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    w->title = lpString ? lpString : "";
  }
  // The stored title changes from any thread, but the backend is told only on the window's own
  // thread.
  if (w->backend && w->thread == GetCurrentThreadId()) w->backend->set_title(w->title.c_str());
  return TRUE;
}

int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
  auto w = checked_window(hWnd);
  if (!w) return 0;
  if (!lpString || nMaxCount <= 0) return 0;
  std::lock_guard<std::mutex> lock(w->mutex);
  // One byte is kept back for the terminator, and utf8_fit avoids cutting a character in half.
  // With nMaxCount = 4 and the title bytes 61 E2 82 AC the limit is 3, the cut falls at 1, and the
  // call returns 1.
  size_t n = utf8_fit(w->title.data(), w->title.size(), static_cast<size_t>(nMaxCount) - 1);
  std::memcpy(lpString, w->title.data(), n);
  lpString[n] = '\0';
  return static_cast<int>(n);
}

int GetWindowTextLengthA(HWND hWnd) {
  auto w = checked_window(hWnd);
  if (!w) return 0;
  std::lock_guard<std::mutex> lock(w->mutex);
  // The length is in bytes, not characters, without the terminator; a buffer of this size plus one
  // holds the whole title.
  return static_cast<int>(w->title.size());
}

LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex) {
  auto w = checked_window(hWnd);
  if (!w) return 0;
  switch (nIndex) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_ID:
      return w->id;
    case GWL_STYLE:
      return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA:
      return w->userData;
  }
  // Tested before the extra slots, so in a window with a dialog procedure this index means the
  // message result even where a slot has the same number.
  if (nIndex == DWLP_MSGRESULT && w->dlgProc) return w->msgResult;
  // Only offsets on an 8 byte boundary reach a slot: with two slots, 8 gives extra[1], while 4 and
  // 16 end in ERROR_INVALID_INDEX.
  if (nIndex >= 0 && nIndex % 8 == 0 && static_cast<size_t>(nIndex / 8) < w->extra.size())
    return w->extra[nIndex / 8];
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

// Returns the previous value, which may itself be 0, so a 0 alone does not prove failure. Style
// changes are only stored here and are not passed to the backend, and GWLP_HINSTANCE can be read
// but not set.
LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  auto w = checked_window(hWnd);
  if (!w) return 0;
  LONG_PTR prev = 0;
  switch (nIndex) {
    case GWLP_WNDPROC:
      prev = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(dwNewLong);
      return prev;
    case GWLP_ID:
      prev = w->id;
      w->id = dwNewLong;
      return prev;
    case GWLP_USERDATA:
      prev = w->userData;
      w->userData = dwNewLong;
      return prev;
    case GWL_STYLE:
      prev = static_cast<LONG_PTR>(w->style);
      w->style = static_cast<DWORD>(dwNewLong);
      return prev;
    case GWL_EXSTYLE:
      prev = static_cast<LONG_PTR>(w->exStyle);
      w->exStyle = static_cast<DWORD>(dwNewLong);
      return prev;
  }
  if (nIndex == DWLP_MSGRESULT && w->dlgProc) {
    prev = w->msgResult;
    w->msgResult = dwNewLong;
    return prev;
  }
  if (nIndex >= 0 && nIndex % 8 == 0 && static_cast<size_t>(nIndex / 8) < w->extra.size()) {
    prev = w->extra[nIndex / 8];
    w->extra[nIndex / 8] = dwNewLong;
    return prev;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  auto w = checked_window(hWnd);
  if (!w) return 0;
  if (lpdwProcessId) *lpdwProcessId = 1;
  return w->thread;
}

HWND GetParent(HWND hWnd) {
  auto w = checked_window(hWnd);
  return w ? w->owner : nullptr;
}

// ---- geometry

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
  PLX_FAULT_POINT("GetClientRect", FALSE);
  auto w = checked_window(hWnd);
  if (!w) return FALSE;
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  refresh_geometry(*w);
  std::lock_guard<std::mutex> lock(w->mutex);
  *lpRect = RECT{0, 0, w->client.cx, w->client.cy};
  return TRUE;
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
  PLX_FAULT_POINT("GetWindowRect", FALSE);
  auto w = checked_window(hWnd);
  if (!w) return FALSE;
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  refresh_geometry(*w);
  std::lock_guard<std::mutex> lock(w->mutex);
  *lpRect = w->windowRect;
  return TRUE;
}

// Notes the geometry, lets the backend move the window, then reads back what it really did.
// WM_MOVE and WM_SIZE depend on that result, not on the values asked for, and the framebuffer is
// resized before either is sent.
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  PLX_FAULT_POINT("MoveWindow", FALSE);
  auto w = checked_window(hWnd);
  if (!w) return FALSE;
  if (w->thread != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  nWidth = std::clamp(nWidth, 0, 32767);
  nHeight = std::clamp(nHeight, 0, 32767);
  SIZE before;
  RECT beforeRect;
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    before = w->client;
    beforeRect = w->windowRect;
  }
  t_in_move = true;
  bool ok = w->backend->set_window_rect(X, Y, nWidth, nHeight);
  t_in_move = false;
  if (!ok) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  refresh_geometry(*w);
  follow_client(*w);
  SIZE after;
  RECT afterRect;
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    after = w->client;
    afterRect = w->windowRect;
  }
  if (afterRect.left != beforeRect.left || afterRect.top != beforeRect.top)
    call_proc(*w, WM_MOVE, 0, MAKELPARAM(afterRect.left, afterRect.top));
  if (after.cx != before.cx || after.cy != before.cy) send_size(*w);
  if (bRepaint) {
    invalidate(*w, nullptr, true);
    UpdateWindow(hWnd);
  }
  return TRUE;
}

BOOL SetWindowPos(HWND hWnd, HWND, int X, int Y, int cx, int cy, UINT uFlags) {
  auto w = checked_window(hWnd);
  if (!w) return FALSE;
  RECT r;
  GetWindowRect(hWnd, &r);
  if (uFlags & SWP_NOMOVE) X = r.left, Y = r.top;
  if (uFlags & SWP_NOSIZE) cx = r.right - r.left, cy = r.bottom - r.top;
  // True unless both flags are set: with just one of them, the values filled in above keep the
  // other half of the geometry unchanged.
  if (!(uFlags & (SWP_NOMOVE | SWP_NOSIZE)) ||
      (uFlags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
    if (!MoveWindow(hWnd, X, Y, cx, cy, !(uFlags & SWP_NOREDRAW))) return FALSE;
  }
  // Showing comes before hiding, so a call with both flags leaves the window hidden.
  if (uFlags & SWP_SHOWWINDOW) ShowWindow(hWnd, SW_SHOW);
  if (uFlags & SWP_HIDEWINDOW) ShowWindow(hWnd, SW_HIDE);
  return TRUE;
}

BOOL AdjustWindowRectEx(LPRECT lpRect, DWORD, BOOL bMenu, DWORD) {
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only the menu is added, above the client area; the style is ignored. With a menu height of 25,
  // {0,0,640,480} becomes {0,-25,640,480}.
  if (bMenu) lpRect->top -= toolkit_menu_height();
  return TRUE;
}

BOOL AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu) {
  return AdjustWindowRectEx(lpRect, dwStyle, bMenu, 0);
}

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  auto w = checked_window(hWnd);
  if (!w || !lpPoint) return FALSE;
  RECT wr;
  GetWindowRect(hWnd, &wr);
  // Locked only after GetWindowRect, which takes this same mutex itself.
  std::lock_guard<std::mutex> lock(w->mutex);
  lpPoint->x += wr.left;
  // The client area is taken to end at the bottom of the window, with any menu above it. For a
  // window from y = 50 to 555 and a client height of 480 the origin is at 75, so client y = 5
  // becomes 80. ScreenToClient subtracts the same offset.
  lpPoint->y += wr.bottom - w->client.cy;
  return TRUE;
}

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  auto w = checked_window(hWnd);
  if (!w || !lpPoint) return FALSE;
  RECT wr;
  GetWindowRect(hWnd, &wr);
  std::lock_guard<std::mutex> lock(w->mutex);
  lpPoint->x -= wr.left;
  lpPoint->y -= wr.bottom - w->client.cy;
  return TRUE;
}

int GetSystemMetrics(int nIndex) {
  int sw = 0, sh = 0;
  switch (nIndex) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
      toolkit_screen_size(&sw, &sh);
      return sw;
    case SM_CYSCREEN:
    case SM_CYFULLSCREEN:
      toolkit_screen_size(&sw, &sh);
      return sh;
    case SM_CYMENU:
      return toolkit_menu_height();
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
  }
  return 0;
}

// ---- painting and DCs

BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
  auto w = checked_window(hWnd);
  if (!w) return FALSE;
  invalidate(*w, lpRect, bErase != FALSE);
  return TRUE;
}

BOOL ValidateRect(HWND hWnd, const RECT* lpRect) {
  auto w = checked_window(hWnd);
  if (!w) return FALSE;
  std::lock_guard<std::mutex> lock(w->mutex);
  // The update region is kept as one rectangle: validating part of it keeps the rest only
  // when the remainder is itself a rectangle.
  if (!lpRect) {
    w->update = RECT{0, 0, 0, 0};
    w->erasePending = false;
    return TRUE;
  }
  RECT u = w->update, v = *lpRect;
  if (v.left <= u.left && v.right >= u.right && v.top <= u.top && v.bottom >= u.bottom) {
    w->update = RECT{0, 0, 0, 0};
    w->erasePending = false;
  } else if (v.left <= u.left && v.right >= u.right) {
    // With the full width covered, a band at the top or bottom can be cut off: {0,0,100,100}
    // validated by {0,0,100,40} leaves {0,40,100,100}. A band in the middle would leave two
    // pieces, so nothing is removed. The other branch does the same for columns.
    if (v.top <= u.top && v.bottom > u.top)
      u.top = v.bottom;
    else if (v.bottom >= u.bottom && v.top < u.bottom)
      u.bottom = v.top;
    w->update = u;
  } else if (v.top <= u.top && v.bottom >= u.bottom) {
    if (v.left <= u.left && v.right > u.left)
      u.left = v.right;
    else if (v.right >= u.right && v.left < u.right)
      u.right = v.left;
    w->update = u;
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL) {
  auto w = checked_window(hWnd);
  if (!w) return FALSE;
  std::lock_guard<std::mutex> lock(w->mutex);
  if (lpRect) *lpRect = rect_empty(w->update) ? RECT{0, 0, 0, 0} : w->update;
  return rect_empty(w->update) ? FALSE : TRUE;
}

HDC GetDC(HWND hWnd) {
  PLX_FAULT_POINT("GetDC", nullptr);
  if (!hWnd) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto w = checked_window(hWnd);
  if (!w) return nullptr;
  HDC dc = CreateTargetDC(w->fb);
  if (!dc) return nullptr;
  std::lock_guard<std::mutex> lock(w->mutex);
  // Recorded so that ReleaseDC accepts only contexts of this window, WindowFromDC can find the
  // window, and DestroyWindow can delete what was not released.
  w->dcs.push_back(dc);
  return dc;
}

int ReleaseDC(HWND hWnd, HDC hDC) {
  PLX_FAULT_POINT("ReleaseDC", 0);
  auto w = find_window(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    auto it = std::find(w->dcs.begin(), w->dcs.end(), hDC);
    if (it == w->dcs.end()) {
      SetLastError(ERROR_DC_NOT_FOUND);
      return 0;
    }
    // Taken off the list under the lock before it is deleted, so of two calls with the same handle
    // only one gets to delete it.
    w->dcs.erase(it);
  }
  DeleteTargetDC(hDC);
  return 1;
}

HWND WindowFromDC(HDC hDC) {
  std::lock_guard<std::mutex> lock(windows_mutex());
  for (auto& w : windows()) {
    std::lock_guard<std::mutex> wl(w->mutex);
    if (std::find(w->dcs.begin(), w->dcs.end(), hDC) != w->dcs.end()) return w->hwnd;
  }
  return nullptr;
}

// Takes over the pending update area, clipped to the client, and has the background erased if that
// was asked for. The returned context comes from GetDC and is given back by EndPaint.
HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  auto w = checked_window(hWnd);
  if (!w) return nullptr;
  if (!lpPaint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HDC dc = GetDC(hWnd);
  if (!dc) return nullptr;
  *lpPaint = PAINTSTRUCT{};
  lpPaint->hdc = dc;
  bool erase;
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    RECT client{0, 0, w->client.cx, w->client.cy};
    lpPaint->rcPaint = rect_intersect(w->update, client);
    erase = w->erasePending;
    // Cleared before any drawing, so an invalidation made during the erase or the painting counts
    // as new and leads to another paint.
    w->update = RECT{0, 0, 0, 0};
    w->erasePending = false;
    w->eraseRect = lpPaint->rcPaint;
  }
  if (erase) {
    // Sent without the lock, because the default handler takes it to read eraseRect.
    LRESULT r = call_proc(*w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    lpPaint->fErase = r == 0 ? TRUE : FALSE;
  }
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    w->eraseRect = RECT{0, 0, 0, 0};
  }
  return dc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
  if (lpPaint && lpPaint->hdc) ReleaseDC(hWnd, lpPaint->hdc);
  return TRUE;
}
