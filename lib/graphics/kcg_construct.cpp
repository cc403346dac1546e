// Construction of a surface: console set-up (console mode), then device contexts, the
// base layer, the back buffer and the pixel buffers.
#include <cstring>
#include <new>

#include "kcg.h"
#include "kcg_internal.h"
#include "klog.h"

using kcg_detail::kSource;

CKDIB::~CKDIB() {
  delete[] pBits;
}

// A null hWndIn selects console mode: _open_console then finds the window itself.
// INVALID_HANDLE_VALUE in hConOut and hConBuf and null in the other handles mean "not acquired",
// which _release_partial relies on.
CKCG::CKCG(HWND hWndIn, int /*reserved1*/, void* /*reserved2*/)
    : hConOut(INVALID_HANDLE_VALUE),
      hConIn(nullptr),
      hConBuf(INVALID_HANDLE_VALUE),
      hWnd(hWndIn),
      hdcWnd(nullptr),
      lastLayerId(0),
      curLayerId(0),
      hdcLayer(nullptr),
      width(0),
      height(0),
      hdcBack(nullptr),
      hbmBack(nullptr),
      totalMs(0),
      frameCount(0),
      lastFrameTime(0),
      timeLimitMs(0),
      periodMs(0),
      avgSumMs(0),
      avgCount(0),
      noWait(0),
      clrBk(0),
      hThread(nullptr),
      threadId(0),
      running(0),
      csbi{},
      cci{},
      cellSize{},
      dibSrc(nullptr),
      dibDst(nullptr),
      frameProc(nullptr),
      userData(nullptr),
      hStopEvent(nullptr) {
  // Initialised ahead of the try, so the handler below always deletes a live critical section. The
  // destructor does not run when a constructor throws, hence the explicit clean-up before the
  // rethrow.
  InitializeCriticalSection(&cs);
  try {
    // Must come first: _create_surface takes its device context from the hWnd set here.
    if (hWnd == nullptr) _open_console();
    _create_surface();
  } catch (...) {
    _release_partial();
    DeleteCriticalSection(&cs);
    throw;
  }
}

void CKCG::_open_console() {
  hConOut = GetStdHandle(STD_OUTPUT_HANDLE);
  if (hConOut == INVALID_HANDLE_VALUE) KRaiseSystemError(kSource, 373);
  // csbi is kept as a member because _create_surface derives the cell size from its window
  // rectangle.
  if (!GetConsoleScreenBufferInfo(hConOut, &csbi)) KRaiseSystemError(kSource, 379);
  if (!SetConsoleScreenBufferSize(hConOut, csbi.dwSize)) KRaiseSystemError(kSource, 386);
  hConBuf = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (hConBuf == INVALID_HANDLE_VALUE) KRaiseSystemError(kSource, 393);
  if (!SetConsoleActiveScreenBuffer(hConBuf)) KRaiseSystemError(kSource, 399);
  // The cursor is hidden in the new buffer only, so the original screen keeps its own. A failure
  // here just leaves the cursor visible.
  if (GetConsoleCursorInfo(hConOut, &cci)) {
    cci.bVisible = FALSE;
    SetConsoleCursorInfo(hConBuf, &cci);
  }
  // Missing input is logged and tolerated, unlike the output failures above. The error code is
  // saved first because logging could overwrite it.
  hConIn = GetStdHandle(STD_INPUT_HANDLE);
  if (hConIn == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    g_logManager.LogSystemError(4, kSource, 414, error);
    g_logManager.Log(4, "GetStdHandle error(%08x)", error);
  } else {
    DWORD mode = 0;
    // The OR keeps the input flags that are already set.
    if (GetConsoleMode(hConIn, &mode)) SetConsoleMode(hConIn, mode | ENABLE_MOUSE_INPUT);
  }
  hWnd = GetConsoleWindow();
  if (hWnd == nullptr) KRaiseLogged(kSource, 442, "GetConsoleWindow");
}

void CKCG::_create_surface() {
  hdcWnd = GetDC(hWnd);
  if (hdcWnd == nullptr) KRaiseSystemError(kSource, 471);
  hdcLayer = CreateCompatibleDC(hdcWnd);
  if (hdcLayer == nullptr) KRaiseSystemError(kSource, 478);
  if (GetCurrentObject(hdcWnd, OBJ_BITMAP) == nullptr) KRaiseSystemError(kSource, 485);
  RECT rc;
  if (!GetClientRect(hWnd, &rc)) KRaiseSystemError(kSource, 494);
  // A client rectangle starts at 0,0, so its right and bottom are the size in pixels.
  width = rc.right;
  height = rc.bottom;

  HBITMAP hbmBase = CreateCompatibleBitmap(hdcWnd, width, height);
  if (hbmBase == nullptr) KRaiseSystemError(kSource, 526);

  // Widened before multiplying to avoid int overflow. A zero or negative side gives a count of 0,
  // and new[] still returns a valid pointer for that.
  size_t count = static_cast<size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0);
  CKCGLayer* base = nullptr;
  try {
    dibSrc = new DWORD[count];
    dibDst = new DWORD[count];
    base = new CKCGLayer{};
  } catch (const std::bad_alloc&) {
    // base is still null if any of the three allocations failed, so this delete does nothing. A
    // dibSrc already allocated stays in its member and is freed by _release_partial.
    delete base;
    DeleteObject(hbmBase);
    throw;
  }
  // Ids start at 1, leaving 0 free as the failure result of _create_layer and _select_layer.
  lastLayerId = 1;
  base->id = 1;
  base->hbm = hbmBase;
  // A plain copy of the whole surface, first in the table, so each composition starts by
  // overwriting the previous frame.
  base->mode = LAYER_BLT;
  base->rop = SRCCOPY;
  try {
    layers.Add(base);
  } catch (...) {
    // Not yet in the table, so the partial release would not find it.
    delete base;
    DeleteObject(hbmBase);
    throw;
  }
  curLayerId = 1;

  // SelectObject returns the object it replaces, here the new context's default bitmap. The pen
  // and brush below follow the same pattern; deleting a stock object is harmless.
  HGDIOBJ old = SelectObject(hdcLayer, hbmBase);
  if (old == nullptr) KRaiseSystemError(kSource, 547);
  if (!DeleteObject(old)) KRaiseSystemError(kSource, 552);
  old = SelectObject(hdcLayer, GetStockObject(WHITE_PEN));
  if (old == nullptr) KRaiseSystemError(kSource, 558);
  if (!DeleteObject(old)) KRaiseSystemError(kSource, 563);
  old = SelectObject(hdcLayer, GetStockObject(WHITE_BRUSH));
  if (old == nullptr) KRaiseSystemError(kSource, 569);
  if (!DeleteObject(old)) KRaiseSystemError(kSource, 574);
  MoveToEx(hdcLayer, 0, 0, nullptr);

  hdcBack = CreateCompatibleDC(hdcWnd);
  if (hdcBack == nullptr) KRaiseSystemError(kSource, 583);
  hbmBack = CreateCompatibleBitmap(hdcWnd, width, height);
  if (hbmBack == nullptr) KRaiseSystemError(kSource, 589);
  old = SelectObject(hdcBack, hbmBack);
  if (old == nullptr) KRaiseSystemError(kSource, 595);
  if (!DeleteObject(old)) KRaiseSystemError(kSource, 600);

  totalMs = 0;
  frameCount = 0;
  lastFrameTime = GetTickCount();
  timeLimitMs = 0;
  periodMs = 16;
  avgSumMs = 0;
  avgCount = 0;
  noWait = 1;
  // As a COLORREF this is full red and blue without green, magenta; _clear() without arguments
  // fills with it.
  clrBk = 0x00FF00FF;

  // hConOut is still invalid only in window mode, where the cell is measured from the character
  // "0". Failure is not fatal and leaves a zero size.
  if (hConOut == INVALID_HANDLE_VALUE) {
    if (!GetTextExtentPoint32A(hdcWnd, "0", 1, &cellSize)) {
      g_logManager.LogSystemError(4, kSource, 625, GetLastError());
      cellSize = SIZE{};
    }
  } else {
    // srWindow includes both ends: Left 0 and Right 79 give 80 columns, and a width of 640 then
    // gives cells 8 pixels wide.
    int cols = csbi.srWindow.Right - csbi.srWindow.Left + 1;
    int rows = csbi.srWindow.Bottom - csbi.srWindow.Top + 1;
    cellSize.cx = cols > 0 ? width / cols : 0;
    cellSize.cy = rows > 0 ? height / rows : 0;
  }
}

// Works from any stage of construction: each handle is tested before release and reset afterwards,
// and deleting null arrays does nothing.
void CKCG::_release_partial() noexcept {
  // A device context is deleted before the bitmap it holds, so that the bitmap is free.
  if (hdcBack != nullptr) DeleteDC(hdcBack);
  if (hbmBack != nullptr) DeleteObject(hbmBack);
  hdcBack = nullptr;
  hbmBack = nullptr;
  if (hdcLayer != nullptr) DeleteDC(hdcLayer);
  hdcLayer = nullptr;
  for (int i = layers.GetCount() - 1; i >= 0; --i) {
    CKCGLayer* layer = layers.Item(i);
    DeleteObject(layer->hbm);
    delete layer;
  }
  layers.Clear();
  delete[] dibDst;
  delete[] dibSrc;
  dibDst = nullptr;
  dibSrc = nullptr;
  if (hdcWnd != nullptr) ReleaseDC(hWnd, hdcWnd);
  hdcWnd = nullptr;
  if (hConBuf != INVALID_HANDLE_VALUE) {
    // Give the terminal its own screen back before the created buffer goes.
    SetConsoleActiveScreenBuffer(hConOut);
    CloseHandle(hConBuf);
    hConBuf = INVALID_HANDLE_VALUE;
  }
}
