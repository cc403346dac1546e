#include "viewer_size.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace render {

int ViewerSide(int side) {
  return std::min(std::max(side, kViewerMinSide), kViewerMaxSide);
}

void FitToViewerSize(const InputSpec& input, DepthMap* depth) {
  if (input.kind == InputSpec::kBuiltin) return;
  const int w = depth->width, h = depth->height;
  const int W = ViewerSide(w), H = ViewerSide(h);
  if (W == w && H == h) return;

  PixelBuffer fitted;
  fitted.Resize((size_t)W * (size_t)H);
  const int rows = std::min(h, H), cols = std::min(w, W);
  // Picture rows count from the top, buffer rows from the bottom: the rows below the image
  // are the buffer's first ones.
  std::memset(fitted.data(), 0, (size_t)(H - rows) * (size_t)W * sizeof(DWORD));
  for (int y = 0; y < rows; ++y) {
    const DWORD* from = depth->pixels.data() + (size_t)(h - 1 - y) * (size_t)w;
    DWORD* to = fitted.data() + (size_t)(H - 1 - y) * (size_t)W;
    std::memcpy(to, from, (size_t)cols * sizeof(DWORD));
    std::memset(to + cols, 0, (size_t)(W - cols) * sizeof(DWORD));
  }
  depth->pixels = std::move(fitted);
  depth->width = W;
  depth->height = H;
}

}  // namespace render
