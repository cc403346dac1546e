// The one palette of a colour GIF: made from the first frame and kept for every frame, so
// that a colour keeps its index from frame to frame. Colours map to the nearest entry with
// no dithering: a stereogram's pattern repeats pixel for pixel, and dither noise would not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace video {

class Palette {
 public:
  static constexpr int kSize = 256;

  // Makes the palette from `n` pixels 0x00RRGGBB: their own colours when there are at most
  // 256 (so such pictures come back exactly), else 256 by median cut.
  void Build(const uint32_t* pixels, size_t n);
  // The 256 entries, opaque: 0xFFRRGGBB (unused ones black).
  const uint32_t* entries() const { return entries_; }
  // The index of the entry nearest to `colour` (0x00RRGGBB); an entry's own colour gives
  // that entry.
  uint8_t IndexOf(uint32_t colour);

 private:
  uint8_t Nearest(uint32_t colour) const;

  uint32_t entries_[kSize] = {};
  int used_ = 0;
  // A direct-mapped cache of recent look-ups: colour | kCached, and its index.
  static constexpr uint32_t kCached = 1u << 24;
  std::vector<uint32_t> cacheKeys_;
  std::vector<uint8_t> cacheIndex_;
};

}  // namespace video
