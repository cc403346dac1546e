// The attributes a DC keeps besides its objects: colours, modes, text alignment and the
// current position.
#include <mutex>

#include "core/fault.h"
#include "gdi/objects.h"
#include "win32/error.h"

using namespace plx;
using namespace plx::gdi;

namespace {

// Attribute setters share this shape: find the DC, swap one field under its mutex.
template <class V, class F>
V with_dc(HDC hdc, V failure, F&& fn) {
  // The shared pointer keeps the DC object alive while fn runs, even if another thread gives up
  // the handle in the meantime.
  auto dc = find_dc(hdc);
  if (!dc) return failure;
  std::lock_guard<std::mutex> lock(dc->mutex);
  // fn runs with the DC's mutex held, so it must not call anything that locks the same DC again.
  return fn(dc->state);
}

}  // namespace

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  PLX_FAULT_POINT("SetTextColor", static_cast<COLORREF>(CLR_INVALID));
  return with_dc(hdc, static_cast<COLORREF>(CLR_INVALID), [&](DCState& s) {
    COLORREF old = s.text;
    // The high byte is dropped: 0x02FF8040 is stored as 0x00FF8040. A colour stored here therefore
    // never equals CLR_INVALID, which is the failure result.
    s.text = color & 0x00FFFFFF;
    return old;
  });
}
COLORREF GetTextColor(HDC hdc) {
  PLX_FAULT_POINT("GetTextColor", static_cast<COLORREF>(CLR_INVALID));
  return with_dc(hdc, static_cast<COLORREF>(CLR_INVALID), [](DCState& s) { return s.text; });
}
COLORREF SetBkColor(HDC hdc, COLORREF color) {
  PLX_FAULT_POINT("SetBkColor", static_cast<COLORREF>(CLR_INVALID));
  return with_dc(hdc, static_cast<COLORREF>(CLR_INVALID), [&](DCState& s) {
    COLORREF old = s.bk;
    s.bk = color & 0x00FFFFFF;
    return old;
  });
}
COLORREF GetBkColor(HDC hdc) {
  PLX_FAULT_POINT("GetBkColor", static_cast<COLORREF>(CLR_INVALID));
  return with_dc(hdc, static_cast<COLORREF>(CLR_INVALID), [](DCState& s) { return s.bk; });
}

namespace {
// `field` returns a reference into the state, so the same callable reads the old mode and stores
// the new one. Zero can mean failure because the modes accepted by the callers all start at 1.
template <class F>
int set_mode(HDC hdc, int mode, bool valid, F field) {
  if (!valid) {
    // The DC is looked up even though the mode is already known to be bad, so when both arguments
    // are wrong the handle's error is reported, not ERROR_INVALID_PARAMETER.
    if (!find_dc(hdc)) return 0;
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return with_dc(hdc, 0, [&](DCState& s) {
    int old = field(s);
    field(s) = mode;
    return old;
  });
}
}  // namespace

int SetBkMode(HDC hdc, int mode) {
  PLX_FAULT_POINT("SetBkMode", 0);
  return set_mode(hdc, mode, mode == TRANSPARENT || mode == OPAQUE,
                  [](DCState& s) -> int& { return s.bk_mode; });
}
int GetBkMode(HDC hdc) {
  PLX_FAULT_POINT("GetBkMode", 0);
  return with_dc(hdc, 0, [](DCState& s) { return s.bk_mode; });
}
int SetROP2(HDC hdc, int rop2) {
  PLX_FAULT_POINT("SetROP2", 0);
  // The raster operation codes are consecutive, so a range check covers them all.
  return set_mode(hdc, rop2, rop2 >= R2_BLACK && rop2 <= R2_WHITE,
                  [](DCState& s) -> int& { return s.rop2; });
}
int GetROP2(HDC hdc) {
  PLX_FAULT_POINT("GetROP2", 0);
  return with_dc(hdc, 0, [](DCState& s) { return s.rop2; });
}
int SetPolyFillMode(HDC hdc, int mode) {
  PLX_FAULT_POINT("SetPolyFillMode", 0);
  return set_mode(hdc, mode, mode == ALTERNATE || mode == WINDING,
                  [](DCState& s) -> int& { return s.fill_mode; });
}
int GetPolyFillMode(HDC hdc) {
  PLX_FAULT_POINT("GetPolyFillMode", 0);
  return with_dc(hdc, 0, [](DCState& s) { return s.fill_mode; });
}
int SetStretchBltMode(HDC hdc, int mode) {
  PLX_FAULT_POINT("SetStretchBltMode", 0);
  return set_mode(hdc, mode, mode >= BLACKONWHITE && mode <= HALFTONE,
                  [](DCState& s) -> int& { return s.stretch_mode; });
}
int GetStretchBltMode(HDC hdc) {
  PLX_FAULT_POINT("GetStretchBltMode", 0);
  return with_dc(hdc, 0, [](DCState& s) { return s.stretch_mode; });
}

UINT SetTextAlign(HDC hdc, UINT align) {
  PLX_FAULT_POINT("SetTextAlign", static_cast<UINT>(GDI_ERROR));
  return with_dc(hdc, static_cast<UINT>(GDI_ERROR), [&](DCState& s) {
    UINT old = s.text_align;
    // The masks are multi-bit values that contain the other alignments: TA_RIGHT lies within
    // TA_CENTER and TA_BOTTOM within TA_BASELINE. Other bits are dropped without an error, so
    // 0x102 is stored as 0x002 (TA_RIGHT).
    s.text_align = align & (TA_UPDATECP | TA_CENTER | TA_BASELINE);
    return old;
  });
}
UINT GetTextAlign(HDC hdc) {
  PLX_FAULT_POINT("GetTextAlign", static_cast<UINT>(GDI_ERROR));
  return with_dc(hdc, static_cast<UINT>(GDI_ERROR), [](DCState& s) { return s.text_align; });
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  PLX_FAULT_POINT("MoveToEx", FALSE);
  return with_dc(hdc, FALSE, [&](DCState& s) {
    // The old position must be handed out before it is overwritten on the next line; a null lppt
    // just means the caller does not want it.
    if (lppt != nullptr) *lppt = s.pos;
    s.pos = POINT{x, y};
    return TRUE;
  });
}

BOOL GetCurrentPositionEx(HDC hdc, LPPOINT lppt) {
  PLX_FAULT_POINT("GetCurrentPositionEx", FALSE);
  // The pointer is checked before the handle, so a null lppt gives ERROR_INVALID_PARAMETER even
  // when hdc is bad too, the reverse of the order in set_mode().
  if (lppt == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return with_dc(hdc, FALSE, [&](DCState& s) {
    *lppt = s.pos;
    return TRUE;
  });
}
