// Presentation: the layers are composed in table order into the back buffer, which is then
// copied onto the window. The back buffer is never cleared: the base layer covers it.
#include <algorithm>
#include <memory>
#include <new>

#include "kcg.h"
#include "kcg_internal.h"

using kcg_detail::DibHeader;
using kcg_detail::PixelOf;

namespace {

inline DWORD Blend(DWORD layer, DWORD composite, DWORD percent) {
  DWORD result = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    DWORD a = (layer >> shift) & 0xFF;
    DWORD b = (composite >> shift) & 0xFF;
    result |= ((b * percent + a * (100 - percent)) / 100) << shift;
  }
  return result;
}

inline DWORD Add(DWORD layer, DWORD composite) {
  DWORD result = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    DWORD sum = ((layer >> shift) & 0xFF) + ((composite >> shift) & 0xFF);
    result |= std::min<DWORD>(sum, 255) << shift;
  }
  return result;
}

inline int Clamp(int value, int limit) {
  return std::max(0, std::min(value, limit - 1));
}

}  // namespace

int CKCG::_present() {
  for (int i = 0; i < layers.GetCount(); ++i) {
    CKCGLayer* layer = layers.Item(i);
    if (SelectObject(hdcLayer, layer->hbm) == nullptr) return 0;
    if (!_compose_layer(layer)) return 0;
  }
  if (!BitBlt(hdcWnd, 0, 0, width, height, hdcBack, 0, 0, SRCCOPY)) return 0;
  CKCGLayer* current = _find_layer(curLayerId);
  if (current != nullptr && SelectObject(hdcLayer, current->hbm) == nullptr) return 0;
  return 1;
}

bool CKCG::_compose_layer(CKCGLayer* layer) {
  switch (layer->mode) {
    case LAYER_BLT:
      return BitBlt(hdcBack, 0, 0, width, height, hdcLayer, 0, 0, layer->rop) != 0;
    case LAYER_KEYED:
      return TransparentBlt(hdcBack, 0, 0, width, height, hdcLayer, 0, 0, width, height,
                            layer->clrKey) != 0;
    case LAYER_REGION: {
      HBRUSH brush = CreateSolidBrush(layer->clrKey);
      if (brush == nullptr) return false;
      RECT all = {0, 0, width, height};
      int filled = FillRect(hdcLayer, &all, brush);
      DeleteObject(brush);
      if (!filled) return false;
      const RECT& s = layer->rcSrc;
      const RECT& d = layer->rcDst;
      if (!TransparentBlt(hdcLayer, d.left, d.top, d.right - d.left, d.bottom - d.top, hdcBack,
                          s.left, s.top, s.right - s.left, s.bottom - s.top, layer->clrKey)) {
        return false;
      }
      return TransparentBlt(hdcBack, 0, 0, width, height, hdcLayer, 0, 0, width, height,
                            layer->clrKey) != 0;
    }
    case LAYER_BLEND:
    case LAYER_ADD:
      return _compose_pixels(layer);
    case LAYER_MASK:
      return _compose_mask(layer);
    default:
      return true;
  }
}

bool CKCG::_compose_pixels(CKCGLayer* layer) {
  BITMAPINFO info = DibHeader(width, height);
  if (!GetDIBits(hdcWnd, layer->hbm, 0, height, dibSrc, &info, DIB_RGB_COLORS)) return false;
  if (!GetDIBits(hdcWnd, hbmBack, 0, height, dibDst, &info, DIB_RGB_COLORS)) return false;

  // Rows are counted from the bottom, as the buffers store them; both ends are included.
  int r0 = Clamp(height - layer->rcSrc.bottom, height);
  int r1 = Clamp(height - layer->rcSrc.top, height);
  int c0 = Clamp(layer->rcSrc.left, width);
  int c1 = Clamp(layer->rcSrc.right, width);
  DWORD key = PixelOf(layer->clrKey);
  DWORD percent = std::min<DWORD>(static_cast<DWORD>(layer->percent), 100);
  bool blend = layer->mode == LAYER_BLEND;
  if (width <= 0 || height <= 0) r1 = r0 - 1;
  for (int r = r0; r <= r1; ++r) {
    const DWORD* src = dibSrc + static_cast<size_t>(r) * width;
    DWORD* dst = dibDst + static_cast<size_t>(r) * width;
    for (int c = c0; c <= c1; ++c) {
      DWORD a = src[c];
      if (a == key) continue;
      dst[c] = blend ? Blend(a, dst[c], percent) : Add(a, dst[c]);
    }
  }
  return SetDIBits(hdcWnd, hbmBack, 0, height, dibDst, &info, DIB_RGB_COLORS) != 0;
}

bool CKCG::_compose_mask(CKCGLayer* layer) {
  if (static_cast<unsigned>(layer->refId) >= static_cast<unsigned>(layers.GetCount())) {
    return true;
  }
  CKCGLayer* ref = _find_layer(layer->refId);
  if (ref == nullptr) return true;

  size_t count = static_cast<size_t>(width) * height;
  std::unique_ptr<DWORD[]> mask(new (std::nothrow) DWORD[count]);
  if (!mask) return false;
  BITMAPINFO info = DibHeader(width, height);
  if (!GetDIBits(hdcWnd, layer->hbm, 0, height, mask.get(), &info, DIB_RGB_COLORS)) {
    return false;
  }
  if (!GetDIBits(hdcWnd, ref->hbm, 0, height, dibSrc, &info, DIB_RGB_COLORS)) return false;
  if (!GetDIBits(hdcWnd, hbmBack, 0, height, dibDst, &info, DIB_RGB_COLORS)) return false;
  DWORD key = PixelOf(layer->clrKey);
  for (size_t i = 0; i < count; ++i) {
    if (mask[i] != key) dibDst[i] = dibSrc[i];
  }
  return SetDIBits(hdcWnd, hbmBack, 0, height, dibDst, &info, DIB_RGB_COLORS) != 0;
}
