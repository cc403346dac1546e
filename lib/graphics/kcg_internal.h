// Helpers shared by the source files of the surface; not part of the library's interface.
#pragma once

#include <climits>
#include <cmath>

#include "win32/windows.h"

namespace kcg_detail {

// Source name of the surface's log lines and library error lines.
constexpr const char kSource[] = "kcg";

// The header of every pixel read and write: 32 bits, bottom-up rows, no compression.
inline BITMAPINFO DibHeader(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// A COLORREF (red in the low byte) in the form of a pixel value (red in bits 16..23).
inline DWORD PixelOf(COLORREF color) {
  return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

// Truncation toward zero that stays defined for every float: NaN gives 0, values beyond
// the int range give its nearest end.
inline int TruncToInt(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483520.0f) return INT_MAX;
  if (v <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(v);
}

// An int sum and difference that saturate instead of overflowing. Pixel positions can
// reach the ends of the int range when far-off values are mapped to pixels; what lies
// there is off every surface, so the nearest end serves as well as the true value.
inline int ClampToInt(long long v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}
inline int AddClamped(int a, int b) {
  return ClampToInt(static_cast<long long>(a) + b);
}
inline int SubClamped(int a, int b) {
  return ClampToInt(static_cast<long long>(a) - b);
}

// b - a, exact for any two ints (their difference can exceed the int range).
inline float SpanOf(int a, int b) {
  return static_cast<float>(static_cast<long long>(b) - a);
}

}  // namespace kcg_detail
