#include "CGPlexidoscope.h"

#include <cstdlib>
#include <new>

#include "kcg.h"

CGPlexidoscope::~CGPlexidoscope() {
  EndView();
}

bool CGPlexidoscope::FitDepthToSurface(int w, int h) {
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  if (pDepth != nullptr && depth_width == w && depth_height == h) return true;
  DWORD* fitted = new (std::nothrow) DWORD[(size_t)w * (size_t)h];
  if (fitted == nullptr) return false;
  if (pDepth == nullptr) {
    MakeDefaultDepth(fitted, w, h);
  } else {
    // Picture rows are counted from the top, buffer rows from the bottom.
    for (size_t i = 0; i < (size_t)w * (size_t)h; ++i) fitted[i] = 0;
    const int rows = h < depth_height ? h : depth_height;
    const int cols = w < depth_width ? w : depth_width;
    for (int y = 0; y < rows; ++y) {
      const DWORD* from = pDepth + (size_t)(depth_height - 1 - y) * (size_t)depth_width;
      DWORD* to = fitted + (size_t)(h - 1 - y) * (size_t)w;
      for (int x = 0; x < cols; ++x) to[x] = from[x];
    }
    delete[] pDepth;
  }
  pDepth = fitted;
  depth_width = w;
  depth_height = h;
  return true;
}

int CGPlexidoscope::StartView(HWND hWnd) {
  // Seeded here on the UI thread before the draw thread exists; the draw thread's draws
  // then follow this sequence.
  srand(GetTickCount());

  if (teardowns > 0) return ERROR_BUSY;
  // Two draw threads on one window would fight over it; an old surface goes first.
  if (pcg != nullptr) {
    DeleteSurface();
    if (FinishEndRequest()) return ERROR_INVALID_WINDOW_HANDLE;
  }
  pcg = new CKCG(hWnd);
  const int w = pcg->width;
  const int h = pcg->height;
  if (!FitDepthToSurface(w, h)) throw std::bad_alloc();

  layer_base = pcg->_get_base_layer_id();
  pcg->_set_no_wait(false);
  return (int)pcg->_start_thread(15.0f, this, GenerateFrame);
}

void CGPlexidoscope::DeleteSurface() {
  CKCG* old = pcg;
  if (old == nullptr) return;
  pcg = nullptr;
  ++teardowns;
  delete old;
  --teardowns;
}

bool CGPlexidoscope::FinishEndRequest() {
  if (!end_requested || teardowns > 0) return false;
  EndView();
  return true;
}

int CGPlexidoscope::EndView() {
  if (teardowns > 0) {
    // The draw thread being stopped may still read the depth buffer.
    end_requested = true;
    return 0;
  }
  DeleteSurface();
  end_requested = false;
  if (pDepth != nullptr) {
    delete[] pDepth;
    pDepth = nullptr;
  }
  depth_width = 0;
  depth_height = 0;
  return 0;
}

int CGPlexidoscope::GenerateFrame(CKCG* pcg, int elapsedMs) {
  if (pcg == nullptr) return 0;
  CGPlexidoscope* state = static_cast<CGPlexidoscope*>(pcg->_get_user_data());
  if (state == nullptr) return 0;
  // Set before generating, so that a recreate request during the pass is not lost.
  if (state->done.exchange(true)) return 1;

  const int w = pcg->_get_width();
  const int h = pcg->_get_height();
  if (pcg->dibDst == nullptr || state->pDepth == nullptr || state->depth_width != w ||
      state->depth_height != h) {
    return 1;
  }
  RenderStereogram(state, pcg->dibDst, w, h);
  // An unknown layer id would throw on this thread; the base layer always exists.
  if (pcg->_find_layer(state->layer_base) != nullptr) pcg->_set_dib_dst(state->layer_base);
  return 1;
}
