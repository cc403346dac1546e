/*
 * Enlarges a picture inside its own buffer, filling each output row from its source row.
 */
#include "magnify.h"

namespace render {

void MagnifyInPlace(DWORD* pixels, int w, int h, int n, size_t firstRow) {
  if (w <= 0 || h <= 0 || n < 1 || (n == 1 && firstRow == 0)) return;
  const size_t W = (size_t)w * (size_t)n;
  for (size_t Y = (size_t)h * (size_t)n; Y-- > 0;) {
    const DWORD* from = pixels + (Y / (size_t)n) * (size_t)w;
    DWORD* to = pixels + (firstRow + Y) * W;
    // With w 3 and n 2, X 5 and 4 both read column 2.
    for (size_t X = W; X-- > 0;) to[X] = from[X / (size_t)n];
  }
}

}  // namespace render
