// The stereogram engine: its state, the built-in depth map and the generation pass.
//
// Pixel buffers (depth buffer, output buffer) hold width x height 32-bit values
// 0x00RRGGBB, rows bottom-up (row 0 is the picture's bottom row), stride exactly the
// width; a grey level g is g * 0x010101.
#pragma once

#include <atomic>
#include <cstdint>

#include "win32/types.h"

class CKCG;

class CGPlexidoscope {
 public:
  constexpr CGPlexidoscope() = default;
  CGPlexidoscope(const CGPlexidoscope&) = delete;
  CGPlexidoscope& operator=(const CGPlexidoscope&) = delete;
  // Ends a view that still runs and releases the depth buffer, as EndView does.
  ~CGPlexidoscope();

  // Creates a surface on hWnd with its client area's size, gives it the built-in depth map
  // unless a depth buffer exists (one of another size is fitted to the surface, see
  // FitDepthToSurface) and starts its draw thread at 15 frames per second with
  // GenerateFrame. Seeds std::rand with the tick count first. 0, or the system error code
  // of the failed thread start (the surface then stays in pcg). A failing surface
  // construction throws the library's char* error line and leaves pcg as it was. Call on
  // the UI thread with no view running. When the window is destroyed while an old surface
  // is being replaced, the view is ended instead and ERROR_INVALID_WINDOW_HANDLE returned;
  // called while a surface is being deleted, it does nothing and returns ERROR_BUSY.
  int StartView(HWND hWnd);

  // Deletes the surface (which stops its draw thread first), then releases the depth
  // buffer. Always 0; a second call does nothing. Reached while a surface is being deleted
  // (the deletion pumps messages), it frees nothing the deletion still uses: the request is
  // carried out as soon as that deletion is over.
  int EndView();

  // The draw thread's frame callback: generates a stereogram into the surface's dibDst
  // and uploads it into the base layer when `done` is false, then sets it. 0 when the
  // surface has no user data (the draw thread then ends), 1 otherwise. `elapsedMs` is
  // not used.
  static int GenerateFrame(CKCG* pcg, int elapsedMs);

  // Replaces the depth buffer with the grey version of the image file at `path` (UTF-8),
  // sizes hWnd's client area to the image's size limited to 256..2048 each way, and
  // restarts a running view. True when the depth buffer was replaced; false when the file
  // cannot be read as an image or memory is short, and then the view, the depth buffer
  // and the window are left as they were. Also false when the window is destroyed while
  // the old view stops (the view is then ended, as the window's end asks), and when called
  // while a surface is being deleted (nothing changes). Call on the UI thread.
  bool LoadDepthImage(HWND hWnd, const char* path);

  // The running view's surface; owned. Null while no view runs.
  CKCG* pcg = nullptr;
  // Wanted view size: width right - left, height bottom - top; left and top stay 0.
  RECT rcView = {0, 0, 960, 640};
  // Id of the surface's base layer, which shows the stereogram.
  int layer_base = 0;
  // The depth buffer, owned (array new), of the surface's size while a view runs.
  DWORD* pDepth = nullptr;
  // Divides the scaled depth into a shift; must be positive.
  int depth_div = 4;
  // Base repeat width in pixels; must be positive.
  int period = 100;
  // True once the current stereogram is generated. The draw thread tests and sets it, the
  // UI thread only clears it; no lock is needed for that pattern.
  std::atomic<bool> done{false};
  // Inverted depth (bright is far).
  bool invert = false;
  // Size of pDepth in pixels (0 x 0 while it is null). The generation pass runs only
  // when it matches the surface, so a surface of another size never reads past it.
  int depth_width = 0;
  int depth_height = 0;

 private:
  // Takes the surface out of the state, then deletes it. The deletion waits for the draw
  // thread and pumps this thread's messages meanwhile, so a window close can run EndView
  // inside it: EndView then sees no surface and only records the request, and the caller
  // finishes it once the deletion is over (FinishEndRequest).
  void DeleteSurface();
  // After a DeleteSurface: true when an EndView arrived during it, which is then carried out
  // (the depth buffer released); the caller must not go on with the window.
  bool FinishEndRequest();

  // Surface deletions under way (they nest only through the message pump).
  int teardowns = 0;
  // An EndView arrived while a deletion was under way.
  bool end_requested = false;

  // Makes pDepth exactly w x h: the built-in map when there is none, otherwise the old
  // picture's top-left part with black beyond it. False when memory is short (pDepth is
  // then unchanged).
  bool FitDepthToSurface(int w, int h);
};

// Fills `buffer` (w x h values, both at least 1; null or smaller sizes do nothing) with the
// built-in depth map: one cosine period each way, darkest at the centre, brightest (255)
// at the left end of the bottom row.
void MakeDefaultDepth(DWORD* buffer, int w, int h);

// Writes a random-dot stereogram of state->pDepth (w x h, the same size as `out`) into
// every pixel of `out`. Fresh dots take one std::rand() draw each, in scan order (row by
// row, left to right), so the same generator state gives the same picture. Every output
// pixel is grey with a zero top byte. Does nothing for a null state, depth or output, or a
// non-positive size; with a non-positive period or depth_div every pixel is a fresh dot.
void RenderStereogram(const CGPlexidoscope* state, DWORD* out, int w, int h);

// The same pass drawing from a generator of its own: `generator` is the state std::rand()
// would start from, and the state after the last draw is returned. The process's generator
// is neither read nor moved, so passes in several threads at once each give exactly the
// picture RenderStereogram gives from that state.
uint32_t RenderStereogramFrom(const CGPlexidoscope* state, DWORD* out, int w, int h,
                              uint32_t generator);

// Rows [first, first + rows) of that pass alone, each row's depth and output at its place in
// the whole picture (w wide), from the generator state that the rows before would leave.
uint32_t RenderStereogramRows(const CGPlexidoscope* state, DWORD* out, int w, int first,
                              int rows, uint32_t generator);

// How many fresh dots (generator draws) the pass makes in each of `rows` rows of
// state->pDepth (w wide) from row `first`, into counts[0..rows). With them a picture's rows
// can be drawn in bands at once: a band starts from the state its earlier rows' draws
// leave, AdvanceGenerator(state, their count).
void CountFreshDots(const CGPlexidoscope* state, int w, int first, int rows, uint32_t* counts);

// The generator's state after `draws` draws from state `s`, in log(draws) steps.
uint32_t AdvanceGenerator(uint32_t s, uint64_t draws);
