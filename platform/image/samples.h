// The one rule that turns a sample of any depth into the 8 bits of an ARGB channel, for
// every container that carries deeper samples (16-bit PNG, Netpbm and PAM of any maxval):
// the nearest 8-bit value, halves rounded up. The same sample value of the same depth gives
// the same channel whichever file it came from.
#pragma once

#include <cstdint>

namespace plx::image {

// `v` (at most `maxval`, 1 <= maxval <= 65535) on the scale 0..255: round(v * 255 / maxval).
constexpr uint32_t narrow_sample(uint32_t v, uint32_t maxval) {
  return (v * 255u + maxval / 2) / maxval;
}

// A 16-bit sample (maxval 65535); the constant divisor becomes a multiplication.
constexpr uint32_t narrow16(uint32_t v) {
  return narrow_sample(v, 65535u);
}

static_assert(narrow16(0) == 0 && narrow16(65535) == 255 && narrow16(128) == 0 &&
                  narrow16(129) == 1 && narrow16(385) == 1,
              "nearest, not the shift-based approximation of division by 257");

}  // namespace plx::image
