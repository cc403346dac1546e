// Internal state of the window core: classes, windows, per-thread queues, the client
// framebuffer. No toolkit here; backends reach the core through backend.h.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/handle_registry.h"
#include "gdi/draw_target.h"
#include "user/backend.h"
#include "win32/user.h"

namespace plx {

HandleRegistry& user_handles();

// ---- classes
struct WindowClass {
  std::string name;  // as registered
  std::string key;   // lower-cased ASCII, for lookups
  WNDCLASSEXA wc{};
  std::string menuName;  // copy of a string menu name
  ATOM atom = 0;
  int windows = 0;  // live windows of the class (guarded by the class table's lock)
  // 0x00RRGGBB of hbrBackground, computed once; -1 means "no background".
  int64_t bgPixel = -2;
};
std::shared_ptr<WindowClass> find_class(const char* name);
// The class background as a framebuffer pixel, or -1 without one.
int64_t class_background_pixel(WindowClass& cls);

// ---- framebuffer
class Framebuffer : public DrawTarget {
 public:
  uint32_t* lock(int* width, int* height, int* stride) override;
  uint32_t* lock_read(int* width, int* height, int* stride) override;
  void unlock(const RECT& changed) override;
  bool generation(uint64_t* before, uint64_t* now) override;
  // Follows a new client size; new parts get `fill` (a 0x00RRGGBB pixel, or -1: black).
  void resize(int width, int height, int64_t fill);
  // The backend that shows changes (null detaches; waits for a present in progress).
  void attach(WindowBackend* backend);
  void read(const std::function<void(const uint32_t*, int, int, int)>& fn);
  int width();
  int height();

 private:
  std::mutex mutex_;
  std::vector<uint32_t> pixels_;
  int width_ = 0, height_ = 0;
  WindowBackend* backend_ = nullptr;
  uint64_t generation_ = next_write_generation();  // moves on every write lock and resize
  uint64_t locked_generation_ = 0;                 // generation_ when the lock was taken
};

// ---- windows
struct Window {
  HWND hwnd = nullptr;
  DWORD thread = 0;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0, exStyle = 0;
  HINSTANCE instance = nullptr;
  HWND owner = nullptr;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  std::vector<LONG_PTR> extra;
  std::unique_ptr<WindowBackend> backend;
  std::shared_ptr<Framebuffer> fb = std::make_shared<Framebuffer>();
  std::vector<HDC> dcs;

  // Guarded by `mutex` (other threads read geometry, post, draw).
  std::mutex mutex;
  std::string title;
  HMENU menu = nullptr;
  bool visible = false;
  bool enabled = true;
  bool destroying = false;
  RECT windowRect{};  // last known outer rectangle
  SIZE client{};      // last known client size
  RECT update{};      // bounding box of the update region (empty: valid)
  bool erasePending = false;
  RECT eraseRect{};  // what WM_ERASEBKGND's default fills
  bool shownOnce = false;

  // Dialog state (DialogBoxParamA).
  DLGPROC dlgProc = nullptr;
  bool dialogEnded = false;
  INT_PTR dialogResult = 0;
  LONG_PTR msgResult = 0;
};
std::shared_ptr<Window> find_window(HWND hwnd);
// All live windows of a thread (creation order).
std::vector<std::shared_ptr<Window>> thread_windows(DWORD thread);
// Calls the window procedure (the caller is on the window's thread).
LRESULT call_proc(Window& w, UINT msg, WPARAM wp, LPARAM lp);
// Adds to the update region and wakes the owner thread.
void invalidate(Window& w, const RECT* r, bool erase);
void refresh_geometry(Window& w);

// ---- message queues
// Lets the thread that runs a toolkit wait for messages while the toolkit keeps working.
class EventPump {
 public:
  virtual ~EventPump() = default;
  // Handles pending toolkit events, waiting for one (or a wake) when `wait` is true.
  virtual void pump(bool wait) = 0;
  // Makes a pump(true) in progress or the next one return soon. Any thread.
  virtual void wake() = 0;
};
// Installs the pump of the calling thread (null removes it).
void set_thread_pump(EventPump* pump);

struct SentMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  LRESULT result = 0;
  std::atomic<bool> done{false};
  struct Queue* replyTo = nullptr;
};

struct Queue {
  DWORD thread = 0;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quit = false;
  int quitCode = 0;
  bool alive = true;
  std::atomic<EventPump*> pump{nullptr};
  // Paint requests may be pending: windows of this thread need scanning.
  bool paintHint = false;
  uint64_t generation = 0;  // bumped by every post, send, quit and invalidation
  void wake();
};
// The calling thread's queue, made on first use.
Queue& this_queue();
std::shared_ptr<Queue> queue_of(DWORD thread);
// Posts; false with the last error set.
bool post(DWORD thread, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Handles the messages sent to the calling thread from other threads.
void handle_sent(Queue& q);
// Drops posted messages of a window being destroyed.
void drop_window_messages(DWORD thread, HWND hwnd);
// Waits for one message (or anything to do) on the calling thread, toolkit included.
void wait_for_work(Queue& q);

// ---- keyboard
// Key messages carry an index (lParam bits 16..23) into a table of what the key typed, so
// that TranslateMessage can post the character the user really typed.
struct KeyRecord {
  UINT vk = 0;
  std::u32string text;
  bool shift = false, ctrl = false, alt = false;
};
int record_key(const KeyRecord& rec);
bool find_key(int slot, UINT vk, KeyRecord* out);
// Remembers the modifier state of the key message just retrieved (GetKeyState).
void note_key_message(const MSG& m);

// ---- menus (menu.cpp)
bool menu_item_enabled(HMENU menu, UINT id, bool* found);
void destroy_menu_tree(HMENU menu);

// ---- icons (menu.cpp): the PNG bytes of a resource icon, or the stock id (IDI_*, IDC_*).
bool icon_png(HICON icon, const unsigned char** png, size_t* size, UINT* stock);

// ---- dialog templates (menu.cpp)
const PlxDialogResource* find_dialog_resource(UINT id);

// ---- backends
// The Qt backend, or null with the last error when no display can be used.
std::unique_ptr<WindowBackend> make_default_backend();
// Default handling of WM_SYSCHAR / SC_KEYMENU: opens the menu with that mnemonic.
bool open_menu_for(Window& w, char32_t ch);

// The toolkit's primary screen (false without a display) and the height of a one-line
// menu bar (0 without a display).
bool toolkit_screen_size(int* width, int* height);
int toolkit_menu_height();

// UTF-8 helpers.
size_t utf8_fit(const char* s, size_t len, size_t max);  // longest prefix <= max bytes
std::u32string utf8_decode(const std::string& s);
std::string utf8_encode(const std::u32string& s);

}  // namespace plx
