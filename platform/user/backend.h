// The contract between the generic window core (classes, HWNDs, procedures, queues, DCs,
// the client framebuffer) and the code that shows a window somewhere: the Qt backend (real
// top-level windows) and the terminal backend (the process's console window). The core knows
// no toolkit; a backend knows no window procedure.
//
// Threads: the core calls every entry on the window's own thread, except present(), which
// comes from whichever thread drew into the window's DC. A backend reports input through the
// Notify* calls below, from any thread; they only queue messages for the window's thread.
#pragma once

#include <cstdint>
#include <memory>

#include "win32/types.h"

namespace plx {

// What the core asks a backend to create (sizes in pixels; x, y in screen coordinates).
struct BackendWindowParams {
  HWND hwnd;          // the core's handle, for the Notify* calls
  const char* title;  // UTF-8, never null
  bool defaultPos;    // true: the backend chooses x, y
  int x, y;
  int width, height;  // the outer size: menu bar plus client area
  HMENU menu;         // null, or the window's menu bar (read it through "user/menu.h")
  DWORD style;        // WS_* as given to CreateWindowExA
};

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;

  // ---- windows
  // Makes the (hidden) window; after it returns true the geometry calls must be exact.
  virtual bool create(const BackendWindowParams& params) = 0;
  // Removes the window; no Notify* call for it may follow (the handle is gone).
  virtual void destroy() = 0;
  // Shows (true) or hides (false) the window; showing also activates it.
  virtual void show(bool visible) = 0;
  // Sets the title (UTF-8).
  virtual void set_title(const char* title) = 0;
  // The outer rectangle in screen coordinates (menu bar plus client area).
  virtual RECT window_rect() = 0;
  // The client area's size in pixels.
  virtual SIZE client_size() = 0;
  // Moves and resizes the outer rectangle; returns false when the backend cannot.
  virtual bool set_window_rect(int x, int y, int width, int height) = 0;
  // Makes the window the active one so that keys and menu mnemonics reach it.
  virtual void activate() {}
  // Enables or disables user input (a modal dialog disables its owner).
  virtual void set_enabled(bool enabled) {}
  // The menu bar was replaced (null: none) or its items changed state.
  virtual void menu_changed(HMENU menu) {}
  // Opens the menu-bar popup whose mnemonic is `ch` (lower case); false when none has it.
  virtual bool open_menu(char32_t ch) { return false; }
  // Sets the window icons (either may be null).
  virtual void set_icons(HICON big, HICON small) {}

  // ---- framebuffer
  // The client framebuffer changed inside `changed` (never empty); 32-bit 0x00RRGGBB,
  // row 0 at the top, stride in pixels. Called with the framebuffer locked: the pixels are
  // valid only during the call, and it must return quickly (copy or schedule, never wait
  // for the window's thread).
  virtual void present(const uint32_t* pixels, int width, int height, int stride,
                       const RECT& changed) = 0;
};

// Creates a window shown by `backend` (which it then owns), exactly as CreateWindowExA
// does with the Qt backend: className null uses a built-in class whose procedure is
// DefWindowProcA and whose background is black. Null with the last error on failure.
HWND CreateBackendWindow(std::unique_ptr<WindowBackend> backend, DWORD exStyle,
                         const char* className, const char* title, DWORD style, int x, int y,
                         int width, int height, HMENU menu, HINSTANCE instance, void* param);

// The backend's view of the framebuffer: calls `fn` with the current pixels under the
// framebuffer's lock (for repainting from the toolkit's thread). False for a dead window.
bool ReadFramebuffer(HWND hwnd,
                     void (*fn)(void* ctx, const uint32_t* pixels, int width, int height,
                                int stride),
                     void* ctx);

// ---- events, reported by backends (any thread)
// A key or character message (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_CHAR,
// WM_SYSCHAR, or a mouse message) for the window's queue.
void NotifyInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The client area now has this size: the framebuffer follows at once (new parts show the
// class background); WM_SIZE and, for CS_HREDRAW/CS_VREDRAW classes, an erase follow.
void NotifyClientResized(HWND hwnd, int width, int height);
// The user asked to close the window (close box): WM_SYSCOMMAND SC_CLOSE.
void NotifyCloseRequested(HWND hwnd);
// The user chose an enabled menu item: WM_COMMAND with high word 0.
void NotifyMenuCommand(HWND hwnd, UINT id);
// Part of the window must be painted again by the toolkit (exposed): WM_PAINT follows only
// when the area is invalidated; pass erase to ask for WM_ERASEBKGND as on first show.
void NotifyExposed(HWND hwnd, const RECT& area, bool erase);

}  // namespace plx
