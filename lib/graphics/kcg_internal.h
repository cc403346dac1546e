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

// An int sum that saturates instead of overflowing.
inline int AddClamped(int a, int b) {
  long long sum = static_cast<long long>(a) + b;
  if (sum > INT_MAX) return INT_MAX;
  if (sum < INT_MIN) return INT_MIN;
  return static_cast<int>(sum);
}

}  // namespace kcg_detail
