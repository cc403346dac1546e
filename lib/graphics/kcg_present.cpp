// Presentation: the layers are composed in table order into the back buffer, which is then
// copied onto the window. The back buffer is never cleared: the base layer covers it.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "kcg.h"
#include "kcg_internal.h"

using kcg_detail::DibHeader;
using kcg_detail::PixelOf;
using kcg_detail::SubClamped;

namespace {

// The reference form of each mode's pixel rule; the wide loops below must give exactly this.
inline DWORD BlendPixel(DWORD layer, DWORD composite, DWORD key, DWORD p) {
  if (layer == key) return composite;
  DWORD q = 100 - p;
  DWORD r = (((composite >> 16) & 0xFF) * p + ((layer >> 16) & 0xFF) * q) / 100;
  DWORD g = (((composite >> 8) & 0xFF) * p + ((layer >> 8) & 0xFF) * q) / 100;
  DWORD b = ((composite & 0xFF) * p + (layer & 0xFF) * q) / 100;
  return (r << 16) | (g << 8) | b;
}

inline DWORD AddPixel(DWORD layer, DWORD composite, DWORD key) {
  if (layer == key) return composite;
  DWORD r = std::min<DWORD>(((layer >> 16) & 0xFF) + ((composite >> 16) & 0xFF), 255);
  DWORD g = std::min<DWORD>(((layer >> 8) & 0xFF) + ((composite >> 8) & 0xFF), 255);
  DWORD b = std::min<DWORD>((layer & 0xFF) + (composite & 0xFF), 255);
  return (r << 16) | (g << 8) | b;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KCG_AVX2 1

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

// Eight pixels at a time, every channel in bytes. For LAYER_BLEND the composite's and the
// layer's bytes are interleaved so that one multiply-add per channel gives b * p + a * q
// (at most 25500, so no 16-bit lane saturates), and x / 100 is (x * 5243) >> 19, exact
// for every x up to 25500. The top byte is cleared like the reference does.
__attribute__((target("avx2"))) int BlendWide(const DWORD* src, DWORD* dst, int count, DWORD key,
                                              DWORD percent) {
  const __m256i weights = _mm256_set1_epi16(static_cast<short>(((100 - percent) << 8) | percent));
  const __m256i magic = _mm256_set1_epi16(5243);
  const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i keys = _mm256_set1_epi32(static_cast<int>(key));
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(b, a), weights);
    __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(b, a), weights);
    lo = _mm256_srli_epi16(_mm256_mulhi_epu16(lo, magic), 3);
    hi = _mm256_srli_epi16(_mm256_mulhi_epu16(hi, magic), 3);
    __m256i mixed = _mm256_and_si256(_mm256_packus_epi16(lo, hi), rgb);
    __m256i keep = _mm256_cmpeq_epi32(a, keys);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_blendv_epi8(mixed, b, keep));
  }
  return i;
}

// Saturating byte adds are the reference's per-channel cap at 255.
__attribute__((target("avx2"))) int AddWide(const DWORD* src, DWORD* dst, int count, DWORD key) {
  const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i keys = _mm256_set1_epi32(static_cast<int>(key));
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    __m256i sum = _mm256_and_si256(_mm256_adds_epu8(a, b), rgb);
    __m256i keep = _mm256_cmpeq_epi32(a, keys);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_blendv_epi8(sum, b, keep));
  }
  return i;
}

__attribute__((target("avx2"))) size_t MaskWide(const DWORD* mask, const DWORD* src, DWORD* dst,
                                                size_t count, DWORD key) {
  const __m256i keys = _mm256_set1_epi32(static_cast<int>(key));
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + i));
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    __m256i keep = _mm256_cmpeq_epi32(m, keys);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_blendv_epi8(s, d, keep));
  }
  return i;
}

bool HaveAvx512() {
  static const bool have = __builtin_cpu_supports("avx512bw");
  return have;
}

// The same steps as BlendWide and AddWide on sixteen pixels: the byte shuffles work within
// 128-bit lanes at either width, so the pixels keep their order.
__attribute__((target("avx512bw"))) int BlendWide512(const DWORD* src, DWORD* dst, int count,
                                                     DWORD key, DWORD percent) {
  const __m512i weights = _mm512_set1_epi16(static_cast<short>(((100 - percent) << 8) | percent));
  const __m512i magic = _mm512_set1_epi16(5243);
  const __m512i rgb = _mm512_set1_epi32(0x00FFFFFF);
  const __m512i keys = _mm512_set1_epi32(static_cast<int>(key));
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    __m512i a = _mm512_loadu_si512(src + i);
    __m512i b = _mm512_loadu_si512(dst + i);
    __m512i lo = _mm512_maddubs_epi16(_mm512_unpacklo_epi8(b, a), weights);
    __m512i hi = _mm512_maddubs_epi16(_mm512_unpackhi_epi8(b, a), weights);
    lo = _mm512_srli_epi16(_mm512_mulhi_epu16(lo, magic), 3);
    hi = _mm512_srli_epi16(_mm512_mulhi_epu16(hi, magic), 3);
    __m512i mixed = _mm512_and_si512(_mm512_packus_epi16(lo, hi), rgb);
    __mmask16 keep = _mm512_cmpeq_epi32_mask(a, keys);
    _mm512_storeu_si512(dst + i, _mm512_mask_blend_epi32(keep, mixed, b));
  }
  return i;
}

__attribute__((target("avx512bw"))) int AddWide512(const DWORD* src, DWORD* dst, int count,
                                                   DWORD key) {
  const __m512i rgb = _mm512_set1_epi32(0x00FFFFFF);
  const __m512i keys = _mm512_set1_epi32(static_cast<int>(key));
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    __m512i a = _mm512_loadu_si512(src + i);
    __m512i b = _mm512_loadu_si512(dst + i);
    __m512i sum = _mm512_and_si512(_mm512_adds_epu8(a, b), rgb);
    __mmask16 keep = _mm512_cmpeq_epi32_mask(a, keys);
    _mm512_storeu_si512(dst + i, _mm512_mask_blend_epi32(keep, sum, b));
  }
  return i;
}

__attribute__((target("avx512bw"))) size_t MaskWide512(const DWORD* mask, const DWORD* src,
                                                       DWORD* dst, size_t count, DWORD key) {
  const __m512i keys = _mm512_set1_epi32(static_cast<int>(key));
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __mmask16 keep = _mm512_cmpeq_epi32_mask(_mm512_loadu_si512(mask + i), keys);
    _mm512_mask_storeu_epi32(dst + i, static_cast<__mmask16>(~keep), _mm512_loadu_si512(src + i));
  }
  return i;
}
#endif

void BlendRow(const DWORD* src, DWORD* dst, int count, DWORD key, DWORD percent) {
  int i = 0;
#ifdef KCG_AVX2
  if (HaveAvx512()) i = BlendWide512(src, dst, count, key, percent);
  if (HaveAvx2()) i += BlendWide(src + i, dst + i, count - i, key, percent);
#endif
  for (; i < count; ++i) dst[i] = BlendPixel(src[i], dst[i], key, percent);
}

void AddRow(const DWORD* src, DWORD* dst, int count, DWORD key) {
  int i = 0;
#ifdef KCG_AVX2
  if (HaveAvx512()) i = AddWide512(src, dst, count, key);
  if (HaveAvx2()) i += AddWide(src + i, dst + i, count - i, key);
#endif
  for (; i < count; ++i) dst[i] = AddPixel(src[i], dst[i], key);
}

// Where the mask is not the key, the referenced layer's pixel replaces the composite's.
void MaskRow(const DWORD* mask, const DWORD* src, DWORD* dst, size_t count, DWORD key) {
  size_t i = 0;
#ifdef KCG_AVX2
  if (HaveAvx512()) i = MaskWide512(mask, src, dst, count, key);
  if (HaveAvx2()) i += MaskWide(mask + i, src + i, dst + i, count - i, key);
#endif
  for (; i < count; ++i) {
    if (mask[i] != key) dst[i] = src[i];
  }
}

// Layer rectangles may hold any int, so their arithmetic is done in 64 bits.
inline int Clamp(int64_t value, int limit) {
  return static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(value, limit - 1)));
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
      // An extent beyond the int range becomes the nearest int, which the blit then clips
      // (or refuses, when negative) like any other.
      if (!TransparentBlt(hdcLayer, d.left, d.top, SubClamped(d.right, d.left),
                          SubClamped(d.bottom, d.top), hdcBack, s.left, s.top,
                          SubClamped(s.right, s.left), SubClamped(s.bottom, s.top),
                          layer->clrKey)) {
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

namespace {

// The compositor reads its buffers in bands of this many rows and processes each band while
// it is still in cache, instead of reading whole frames first and then reading them again:
// a band of two or three buffers stays well inside a core's second-level cache.
const int kBandRows = 16;

// Reads rows [first, first + count) of bitmap `hbm` into the same rows of `buffer`.
bool ReadRows(HDC hdc, HBITMAP hbm, int first, int count, DWORD* buffer, BITMAPINFO* info,
              int width) {
  return GetDIBits(hdc, hbm, static_cast<UINT>(first), static_cast<UINT>(count),
                   buffer + static_cast<size_t>(first) * width, info, DIB_RGB_COLORS) != 0;
}

}  // namespace

bool CKCG::_compose_pixels(CKCGLayer* layer) {
  BITMAPINFO info = DibHeader(width, height);
  // Rows are counted from the bottom, as the buffers store them; both ends are included.
  int r0 = Clamp(int64_t{height} - layer->rcSrc.bottom, height);
  int r1 = Clamp(int64_t{height} - layer->rcSrc.top, height);
  int c0 = Clamp(layer->rcSrc.left, width);
  int c1 = Clamp(layer->rcSrc.right, width);
  DWORD key = PixelOf(layer->clrKey);
  DWORD percent = std::min<DWORD>(static_cast<DWORD>(layer->percent), 100);
  bool blend = layer->mode == LAYER_BLEND;
  if (width <= 0 || height <= 0) r1 = r0 - 1;
  // Every row of both buffers is read, whatever rcSrc processes.
  for (int first = 0; first < std::max(height, 1); first += kBandRows) {
    int count = std::max(1, std::min(kBandRows, height - first));
    if (!ReadRows(hdcWnd, layer->hbm, first, count, dibSrc, &info, width)) return false;
    if (!ReadRows(hdcWnd, hbmBack, first, count, dibDst, &info, width)) return false;
    int last = std::min(r1, first + count - 1);
    for (int r = std::max(r0, first); r <= last; ++r) {
      const DWORD* src = dibSrc + static_cast<size_t>(r) * width + c0;
      DWORD* dst = dibDst + static_cast<size_t>(r) * width + c0;
      if (blend) {
        BlendRow(src, dst, c1 - c0 + 1, key, percent);
      } else {
        AddRow(src, dst, c1 - c0 + 1, key);
      }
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
  DWORD key = PixelOf(layer->clrKey);
  for (int first = 0; first < std::max(height, 1); first += kBandRows) {
    int rows = std::max(1, std::min(kBandRows, height - first));
    if (!ReadRows(hdcWnd, layer->hbm, first, rows, mask.get(), &info, width)) return false;
    if (!ReadRows(hdcWnd, ref->hbm, first, rows, dibSrc, &info, width)) return false;
    if (!ReadRows(hdcWnd, hbmBack, first, rows, dibDst, &info, width)) return false;
    for (int r = first; r < first + rows && r < height; ++r) {
      size_t at = static_cast<size_t>(r) * width;
      MaskRow(mask.get() + at, dibSrc + at, dibDst + at, static_cast<size_t>(width), key);
    }
  }
  return SetDIBits(hdcWnd, hbmBack, 0, height, dibDst, &info, DIB_RGB_COLORS) != 0;
}
