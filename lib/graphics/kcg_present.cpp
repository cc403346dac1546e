// Presentation: the layers are composed in table order into the back buffer, which is then
// copied onto the window. The back buffer is never cleared: the base layer covers it.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "kcg.h"
#include "kcg_internal.h"

using kcg_detail::DibHeader;
using kcg_detail::PixelOf;

namespace {

// The per-pixel loops are built twice, for AVX2 and for the baseline, and the loader picks
// the one the processor runs.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define KCG_WIDE_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define KCG_WIDE_LOOP
#endif

// One row of LAYER_BLEND. Channel sums stay below 25500, so they are done in 16 bits, which
// lets the compiler use wide vectors for the multiplies and the division by 100.
KCG_WIDE_LOOP void BlendRow(const DWORD* src, DWORD* dst, int count, DWORD key, DWORD percent) {
  const uint16_t p = static_cast<uint16_t>(percent);
  const uint16_t q = static_cast<uint16_t>(100 - percent);
  for (int i = 0; i < count; ++i) {
    DWORD a = src[i];
    DWORD b = dst[i];
    uint16_t r =
        static_cast<uint16_t>(static_cast<uint16_t>(static_cast<uint16_t>((b >> 16) & 0xFF) * p +
                                                    static_cast<uint16_t>((a >> 16) & 0xFF) * q) /
                              100);
    uint16_t g =
        static_cast<uint16_t>(static_cast<uint16_t>(static_cast<uint16_t>((b >> 8) & 0xFF) * p +
                                                    static_cast<uint16_t>((a >> 8) & 0xFF) * q) /
                              100);
    uint16_t bl = static_cast<uint16_t>(static_cast<uint16_t>(static_cast<uint16_t>(b & 0xFF) * p +
                                                              static_cast<uint16_t>(a & 0xFF) * q) /
                                        100);
    DWORD mixed = (static_cast<DWORD>(r) << 16) | (static_cast<DWORD>(g) << 8) | bl;
    dst[i] = a == key ? b : mixed;
  }
}

inline DWORD Add(DWORD layer, DWORD composite) {
  DWORD r = std::min<DWORD>(((layer >> 16) & 0xFF) + ((composite >> 16) & 0xFF), 255);
  DWORD g = std::min<DWORD>(((layer >> 8) & 0xFF) + ((composite >> 8) & 0xFF), 255);
  DWORD b = std::min<DWORD>((layer & 0xFF) + (composite & 0xFF), 255);
  return (r << 16) | (g << 8) | b;
}

// One row of LAYER_ADD, written without branches on the pixels so that it vectorises.
KCG_WIDE_LOOP void AddRow(const DWORD* src, DWORD* dst, int count, DWORD key) {
  for (int i = 0; i < count; ++i) {
    DWORD a = src[i];
    DWORD b = dst[i];
    DWORD sum = Add(a, b);
    dst[i] = a == key ? b : sum;
  }
}

// Where the mask is not the key, the referenced layer's pixel replaces the composite's.
KCG_WIDE_LOOP void MaskCopy(const DWORD* mask, const DWORD* src, DWORD* dst, size_t count,
                            DWORD key) {
  for (size_t i = 0; i < count; ++i) dst[i] = mask[i] != key ? src[i] : dst[i];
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
    const DWORD* src = dibSrc + static_cast<size_t>(r) * width + c0;
    DWORD* dst = dibDst + static_cast<size_t>(r) * width + c0;
    if (blend) {
      BlendRow(src, dst, c1 - c0 + 1, key, percent);
    } else {
      AddRow(src, dst, c1 - c0 + 1, key);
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
  MaskCopy(mask.get(), dibSrc, dibDst, count, key);
  return SetDIBits(hdcWnd, hbmBack, 0, height, dibDst, &info, DIB_RGB_COLORS) != 0;
}
