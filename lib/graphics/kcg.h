// CKCG: a drawing surface on a window (or on the process's console window) made of layers
// that are composed into a back buffer and copied onto the window by a paced draw thread.
//
// Pixel buffers (dibSrc, dibDst, the application's own) hold width x height values
// 0x00RRGGBB with rows stored bottom-up (row 0 is the picture's bottom line) and a stride of
// exactly the width: the layout of a 32-bit device-independent bitmap of positive height.
//
// Threads: the creating thread constructs the surface, adds layers, starts and stops the
// draw thread and destroys the surface. While the draw thread runs, only that thread draws
// into the surface; nothing here takes a lock.
#pragma once

#include <atomic>

#include "karray.h"
#include "kmatrix.h"
#include "win32/windows.h"

class CKCG;

// Called on the draw thread once per frame, before the frame is presented. `elapsedMs` is
// the time since the previous frame (for the first frame, since _start_thread). Returns 0
// to end the draw thread (that frame is then not presented). It must neither destroy the
// surface nor stop its thread.
typedef int (*CKCGFrameProc)(CKCG* pcg, int elapsedMs);

// How a layer is composed onto what the layers before it produced.
enum CKCGLayerMode {
  LAYER_OFF = 0,     // never composed; so is every value outside 1..6
  LAYER_BLT = 1,     // whole layer copied with raster operation `rop`
  LAYER_KEYED = 2,   // whole layer copied, pixels of `clrKey` left out
  LAYER_REGION = 3,  // composite's rcSrc copied, scaled, into rcDst, `clrKey` left out
  LAYER_BLEND = 4,   // inside rcSrc: percent % composite + the rest layer, `clrKey` left out
  LAYER_ADD = 5,     // inside rcSrc: channels added and capped at 255, `clrKey` left out
  LAYER_MASK = 6,    // where this layer is not `clrKey`, layer `refId` replaces the composite
};

// One layer. Handed to _create_layer by value; `id` and `hbm` are given by the surface and
// ignored on input.
struct CKCGLayer {
  int id;           // 1 for the base layer, then 2, 3, ... in creation order
  HBITMAP hbm;      // width x height, compatible with the window; owned by the surface
  int mode;         // a CKCGLayerMode value
  DWORD rop;        // raster operation of LAYER_BLT
  COLORREF clrKey;  // key colour (0x00BBGGRR) of modes 2..6; fill colour in mode 3
  RECT rcSrc;       // surface pixels, modes 3..5
  RECT rcDst;       // surface pixels, mode 3
  int percent;      // LAYER_BLEND: weight of the composite, 0..100 (larger reads as 100)
  int refId;        // LAYER_MASK: id of the layer whose pixels are copied
};

// Holder of a device-independent bitmap's pixels. Nothing in the library creates one; it is
// kept for code that hands pixel buffers around with their size.
class CKDIB {
 public:
  CKDIB() = default;
  CKDIB(const CKDIB&) = delete;
  CKDIB& operator=(const CKDIB&) = delete;
  // Releases `pBits`.
  virtual ~CKDIB();

  int width = 0;
  int height = 0;
  DWORD* pBits = nullptr;  // width x height values, owned (array new)
};

class CKCG {
 public:
  // Builds the surface on `hWnd`, or on the console's window when `hWnd` is null (console
  // mode; the process must own a terminal on standard output). The surface takes the size
  // of the window's client area at this moment and keeps it. `reserved1` and `reserved2`
  // are accepted and unused. Throws a char* to the library error line when a step fails;
  // whatever the earlier steps acquired is released again first.
  explicit CKCG(HWND hWnd, int reserved1 = 0, void* reserved2 = nullptr);
  CKCG(const CKCG&) = delete;
  CKCG& operator=(const CKCG&) = delete;

  // Stops the draw thread first, then releases layers, device contexts, the back buffer,
  // the console buffer and the pixel buffers. Library errors are written to stderr, never
  // thrown. When the thread could be neither stopped nor ended with the process, nothing
  // is released (a logged leak): the thread may still use all of it.
  //
  // A derived class whose _present override (or anything else the draw thread reaches)
  // uses its own members must call _stop_thread first thing in its own destructor: by the
  // time this destructor stops the thread, those members are already destroyed while the
  // thread may still be inside the override.
  virtual ~CKCG();

  // Current position of the current layer to (x + 0.5, y + 0.5) truncated. Non-zero on
  // success.
  virtual int _moveto(C2DPos pos);
  virtual int _moveto(float x, float y);
  // Line with the current pen to (x + 0.5, y + 0.5) truncated, end point not drawn; the end
  // becomes the current position. Non-zero on success.
  virtual int _lineto(C2DPos pos);
  virtual int _lineto(float x, float y);
  // Composes the layers into the back buffer and copies it onto the window. 1, or 0 at the
  // first failing step (which ends the call; the draw thread then ends). Runs on the draw
  // thread; an override must stop the thread in its class's destructor (see ~CKCG).
  virtual int _present();

  int _get_width() const { return width; }
  int _get_height() const { return height; }
  COLORREF _get_bk_color() const { return clrBk; }

  // ---- Layers (creating thread before the draw thread starts, or the draw thread) -----
  // Adds a layer from `layer` and makes it current. Its id, or 0 on failure (nothing
  // changed then).
  int _create_layer(CKCGLayer layer);
  // The first layer with that id, or null. The record stays owned by the surface.
  CKCGLayer* _find_layer(int id);
  // Makes the layer current. Its id, or 0 when there is no such layer or its bitmap cannot
  // be selected.
  int _select_layer(int id);
  // Id of the first layer (1 on every surface), 0 when there is none.
  int _get_base_layer_id();
  // Uploads dibDst into the layer. 1, or 0 on a GDI failure; throws std::logic_error when
  // no layer has that id. The current layer stays current.
  int _set_dib_dst(int id);

  // ---- Draw thread --------------------------------------------------------------------
  // Starts the draw thread at `fps` frames per second with `proc` and `pUserData`; a rate
  // of 0 or less, or NaN, gives the longest period. 0 when the thread runs (or when another
  // start is in progress, or this surface already has its thread: nothing is done then),
  // else the system error code of the failed creation of the thread or of its stop event.
  // Call once per surface.
  DWORD _start_thread(float fps, void* pUserData, CKCGFrameProc proc);
  // Asks the thread to end, waking it from its sleep between frames, and waits for it, up
  // to four waits of 1000 ms while dispatching the calling thread's messages: a stop takes
  // about as long as the frame in progress, whatever the rate. A thread that does not end
  // by then ends the process with exit code 1; should even that fail, the thread is left
  // running and hThread stays set. Returns at once when the thread was never started.
  void _stop_thread();
  bool _is_running() const { return running.load() != 0; }
  void* _get_user_data() const { return userData; }
  // When set, the draw thread never sleeps between passes. Returns the value stored.
  bool _set_no_wait(bool value);

  // ---- Primitives: all draw into the current layer ------------------------------------
  // rc is left, top, right, bottom, each truncated toward zero; right and bottom excluded.
  int _fill_rect(const float rc[4], COLORREF color);
  int _fill_rect(const RECT* rc, COLORREF color);
  int _clear(COLORREF color);  // the whole current layer
  int _clear();                // with clrBk
  int _rectangle(const RECT* rc);
  int _ellipse(int left, int top, int right, int bottom);
  // Closed, filled polygon (alternate fill) through the positions; 0 and a log line when
  // there are fewer than two.
  int _polygon(const CKTable<C2DPos>& apos);
  // Open line through the positions; 0 and a log line when there are fewer than two.
  int _polyline(const CKTable<C2DPos>& apos);
  // Selects a new solid brush of `color`, deleting the brush it replaces. 1 or 0.
  int _set_brush(COLORREF color);
  // Selects `obj` and deletes the object of its kind that it replaces; `obj` then belongs
  // to the surface. 1 or 0.
  int _select_object(HGDIOBJ obj);
  int _get_text_extent(const char* text, int count, SIZE* size);
  // DrawTextA into rc; returns the text height.
  int _draw_text(const char* text, int count, RECT* rc, UINT format);
  COLORREF _set_bk_color(COLORREF color);
  COLORREF _set_text_color(COLORREF color);
  // The colour actually set, or (COLORREF)-1 on failure.
  COLORREF _set_pixel(int x, int y, COLORREF color);
  // Fills columns left..right-1 of rows 5..14 with `brush` and deletes `brush` in every
  // case.
  int _draw_mark(int left, int right, HBRUSH brush);

  // ---- Fields, in this order ----------------------------------------------------------
  CRITICAL_SECTION cs;         // initialised and deleted with the surface; nothing enters it
  HANDLE hConOut;              // console output; INVALID_HANDLE_VALUE in window mode
  HANDLE hConIn;               // console input (console mode)
  HANDLE hConBuf;              // the screen buffer of console mode; INVALID_HANDLE_VALUE otherwise
  HWND hWnd;                   // the window drawn on
  HDC hdcWnd;                  // its device context, held from construction to teardown
  int lastLayerId;             // id of the most recently created layer
  CKTable<CKCGLayer*> layers;  // creation order = composition order; records owned
  int curLayerId;              // layer whose bitmap is selected into hdcLayer
  HDC hdcLayer;                // all drawing goes here
  int width;                   // surface size in pixels, fixed at construction
  int height;
  HDC hdcBack;      // holds hbmBack
  HBITMAP hbmBack;  // the back buffer, width x height
  // Frame timing of the draw thread, milliseconds.
  DWORD totalMs;
  DWORD frameCount;
  DWORD lastFrameTime;
  DWORD timeLimitMs;  // 0 = no limit
  DWORD periodMs;
  DWORD avgSumMs;  // avgSumMs / avgCount is the decaying average frame interval
  DWORD avgCount;
  std::atomic<BYTE> noWait;
  COLORREF clrBk;  // background colour of the clearing primitives, 0x00FF00FF
  HANDLE hThread;
  DWORD threadId;
  std::atomic<BYTE> running;  // written by both threads
  CONSOLE_SCREEN_BUFFER_INFO csbi;
  CONSOLE_CURSOR_INFO cci;
  SIZE cellSize;  // one character cell in pixels
  DWORD* dibSrc;  // width x height, bottom-up; scratch of the compositor
  DWORD* dibDst;  // width x height, bottom-up; uploaded by _set_dib_dst
  CKCGFrameProc frameProc;
  void* userData;
  HANDLE hStopEvent;  // manual-reset event set by _stop_thread; exists while hThread does

 private:
  void _create_surface();
  void _open_console();
  // Releases whatever a failed construction had acquired, last acquired first.
  void _release_partial() noexcept;
  bool _compose_layer(CKCGLayer* layer);
  bool _compose_pixels(CKCGLayer* layer);
  bool _compose_mask(CKCGLayer* layer);
  int _draw_points(const CKTable<C2DPos>& apos, bool closed);
};

namespace CGWin {
// The draw thread's procedure; `pData` is the surface. Exit code 0, or 0xFFFFFFFF for a
// null `pData`.
DWORD WINAPI DrawThread(void* pData);
}  // namespace CGWin
