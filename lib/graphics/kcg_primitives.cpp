// Drawing primitives: thin calls into the current layer's device context.
#include <new>

#include "kcg.h"
#include "kcg_internal.h"
#include "klog.h"

using kcg_detail::TruncToInt;

namespace {

// Positions round by adding 0.5 and truncating toward zero: 2.5 gives 3, -0.7 gives 0.
inline int ToPixel(float v) {
  // The sum is truncated, so negatives lean toward zero: -2.7 becomes -2.2 and then -2. NaN gives
  // 0 and huge values stop at the int limits.
  return TruncToInt(v + 0.5f);
}

}  // namespace

// Sets the current position, from which the next _lineto draws.
int CKCG::_moveto(C2DPos pos) {
  return MoveToEx(hdcLayer, ToPixel(pos.x()), ToPixel(pos.y()), nullptr);
}

int CKCG::_moveto(float x, float y) {
  return MoveToEx(hdcLayer, ToPixel(x), ToPixel(y), nullptr);
}

// Draws up to but not including the end point, then makes it the current position, so successive
// calls join up.
int CKCG::_lineto(C2DPos pos) {
  return LineTo(hdcLayer, ToPixel(pos.x()), ToPixel(pos.y()));
}

int CKCG::_lineto(float x, float y) {
  return LineTo(hdcLayer, ToPixel(x), ToPixel(y));
}

int CKCG::_fill_rect(const float rc[4], COLORREF color) {
  // Edges are truncated, not rounded as in ToPixel: 2.7 gives 2 here but 3 for a line position.
  RECT r = {TruncToInt(rc[0]), TruncToInt(rc[1]), TruncToInt(rc[2]), TruncToInt(rc[3])};
  return _fill_rect(&r, color);
}

// The right and bottom edges are excluded: {0, 0, 10, 5} fills 10 by 5 pixels. The brush is never
// selected into the context, so it can be deleted right after the fill.
int CKCG::_fill_rect(const RECT* rc, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  if (brush == nullptr) return 0;
  int result = FillRect(hdcLayer, rc, brush);
  DeleteObject(brush);
  return result;
}

int CKCG::_clear(COLORREF color) {
  const float rc[4] = {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
  return _fill_rect(rc, color);
}

int CKCG::_clear() {
  return _clear(clrBk);
}

// Outlined with the selected pen and filled with the selected brush; rc must not be null.
int CKCG::_rectangle(const RECT* rc) {
  return Rectangle(hdcLayer, rc->left, rc->top, rc->right, rc->bottom);
}

int CKCG::_ellipse(int left, int top, int right, int bottom) {
  return Ellipse(hdcLayer, left, top, right, bottom);
}

int CKCG::_polygon(const CKTable<C2DPos>& apos) {
  return _draw_points(apos, true);
}

int CKCG::_polyline(const CKTable<C2DPos>& apos) {
  return _draw_points(apos, false);
}

int CKCG::_draw_points(const CKTable<C2DPos>& apos, bool closed) {
  const char* name = closed ? "_polygon" : "_polyline";
  int n = apos.GetCount();
  // Zero or one point draws nothing: the call logs and returns 0.
  if (static_cast<unsigned>(n) < 2) {
    g_logManager.Log(4, "%s : apos count (%d) < 2", name, n);
    return 0;
  }
  POINT* points = new (std::nothrow) POINT[n];
  if (points == nullptr) {
    g_logManager.Log(4, "%s : new return NULL", name);
    return 0;
  }
  for (int i = 0; i < n; ++i) {
    const C2DPos& p = apos.Item(i);
    points[i].x = ToPixel(p.x());
    points[i].y = ToPixel(p.y());
  }
  // Polygon joins the last point to the first and fills the inside with the selected brush;
  // Polyline does neither.
  int result = closed ? Polygon(hdcLayer, points, n) : Polyline(hdcLayer, points, n);
  delete[] points;
  return result;
}

int CKCG::_set_brush(COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  if (brush == nullptr) return 0;
  if (!_select_object(brush)) {
    // The brush was not selected, so it is still owned here. After success the context holds it
    // until a later _select_object replaces and deletes it.
    DeleteObject(brush);
    return 0;
  }
  return 1;
}

// Takes over obj on success and deletes the object it replaces, so callers must not keep using a
// handle they passed in earlier. On 0, obj remains the caller's.
int CKCG::_select_object(HGDIOBJ obj) {
  HGDIOBJ old = SelectObject(hdcLayer, obj);
  if (old == nullptr) return 0;
  DeleteObject(old);
  return 1;
}

int CKCG::_get_text_extent(const char* text, int count, SIZE* size) {
  return GetTextExtentPoint32A(hdcLayer, text, count, size);
}

// rc is not const because DrawTextA writes the measured size into it when format contains
// DT_CALCRECT.
int CKCG::_draw_text(const char* text, int count, RECT* rc, UINT format) {
  return DrawTextA(hdcLayer, text, count, rc, format);
}

COLORREF CKCG::_set_bk_color(COLORREF color) {
  return SetBkColor(hdcLayer, color);
}

COLORREF CKCG::_set_text_color(COLORREF color) {
  return SetTextColor(hdcLayer, color);
}

COLORREF CKCG::_set_pixel(int x, int y, COLORREF color) {
  return SetPixel(hdcLayer, x, y, color);
}

int CKCG::_draw_mark(int left, int right, HBRUSH brush) {
  // Fixed rows 5 to 14, as the bottom edge is excluded: left 20 and right 24 give a mark 4 wide
  // and 10 high.
  RECT rc = {left, 5, right, 15};
  int result = FillRect(hdcLayer, &rc, brush);
  // The brush is consumed even if the fill failed, so the caller needs a new one for each call.
  DeleteObject(brush);
  return result;
}
