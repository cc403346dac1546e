// Teardown: the draw thread first, then the guarded release steps, then the buffers.
#include <cstdio>

#include "kcg.h"
#include "kcg_internal.h"
#include "klog.h"

using kcg_detail::kSource;

CKCG::~CKCG() {
  _stop_thread();
  if (hThread != nullptr) {
    // The thread outlived even the forced end and may still draw: leaking the surface's
    // objects and buffers is the only safe choice left.
    g_logManager.Log(4, "~CKCG : draw thread still running, surface not released");
    return;
  }
  try {
    if (hdcWnd != nullptr) {
      if (!DeleteDC(hdcLayer)) KRaiseSystemError(kSource, 669);
      hdcLayer = nullptr;
      // No layer bitmap is selected anywhere from here on.
      for (int i = 0; i < layers.GetCount(); ++i) {
        if (!DeleteObject(layers.Item(i)->hbm)) KRaiseSystemError(kSource, 662);
        delete layers.Item(i);
        layers.Item(i) = nullptr;
      }
      // A window destroyed while the draw thread was being stopped (its stop dispatches
      // the UI thread's messages, a close among them) took its device context with it:
      // nothing is left to release, and the back buffer below must still go.
      if (!ReleaseDC(hWnd, hdcWnd) && IsWindow(hWnd)) KRaiseSystemError(kSource, 674);
      hdcWnd = nullptr;
    }
    if (hdcBack != nullptr) {
      if (!DeleteDC(hdcBack)) KRaiseSystemError(kSource, 682);
      hdcBack = nullptr;
      DeleteObject(hbmBack);
      hbmBack = nullptr;
    }
    if (hConBuf != INVALID_HANDLE_VALUE) {
      if (!CloseHandle(hConBuf)) g_logManager.LogSystemError(4, kSource, 690, GetLastError());
      hConBuf = INVALID_HANDLE_VALUE;
    }
  } catch (char* message) {
    std::fputs(message, stderr);
  }
  delete[] dibSrc;
  delete[] dibDst;
  DeleteCriticalSection(&cs);
  // Records whose release a failed step skipped still free their memory; their GDI objects
  // stay with the platform, as a failed deletion leaves them.
  for (int i = 0; i < layers.GetCount(); ++i) delete layers.Item(i);
}
