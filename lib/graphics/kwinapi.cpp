#include "kwinapi.h"

#include "klog.h"

namespace {

const char kSource[] = "kwinapi";

}  // namespace

void SetClientSize(HWND hWnd, int cx, int cy) {
  RECT rcWindow;
  if (!GetWindowRect(hWnd, &rcWindow)) {
    g_logManager.LogSystemError(4, kSource, 531, GetLastError());
    return;
  }
  RECT rcClient;
  if (!GetClientRect(hWnd, &rcClient)) {
    g_logManager.LogSystemError(4, kSource, 536, GetLastError());
    return;
  }
  int clientWidth = rcClient.right - rcClient.left;
  int clientHeight = rcClient.bottom - rcClient.top;
  if (cx < 0) cx = clientWidth;
  if (cy < 0) cy = clientHeight;
  int newWidth = (rcWindow.right - rcWindow.left) - clientWidth + cx;
  int newHeight = (rcWindow.bottom - rcWindow.top) - clientHeight + cy;
  if (!MoveWindow(hWnd, rcWindow.left, rcWindow.top, newWidth, newHeight, FALSE)) {
    g_logManager.LogSystemError(4, kSource, 583, GetLastError());
  }
}

void PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The quit belongs to the thread's own message loop, which would never see it if
      // this pump swallowed it: post it again and leave the rest for that loop.
      PostQuitMessage((int)msg.wParam);
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

int GetModulePath(char* buffer) {
  return static_cast<int>(GetModuleFileNameA(nullptr, buffer, MAX_PATH));
}
