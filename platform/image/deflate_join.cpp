#include "image/deflate_join.h"

#include <zlib.h>

#include <cstring>

namespace plx::image {

size_t join_deflate(DeflatePiece* pieces, size_t n, int level, uint8_t* out) {
  // CMF: deflate with a 32 KiB window; FLG: the level class libdeflate names, and the check
  // bits that make the pair a multiple of 31.
  const unsigned flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = 0x7800u | flevel << 6;
  header += 31 - header % 31;
  out[0] = static_cast<uint8_t>(header >> 8);
  out[1] = static_cast<uint8_t>(header);
  size_t at = 2;
  uLong adler = adler32(0, nullptr, 0);
  for (size_t i = 0; i < n; ++i) {
    DeflatePiece& p = pieces[i];
    const bool last = i + 1 == n;
    const size_t used = p.ends.end_bit % 8;  // bits used of the last byte; 0: all of it
    if (!last) p.bytes[p.ends.final_block_bit / 8] &= ~(1u << (p.ends.final_block_bit % 8));
    // The bits after the end code are the next block's: they must be clear.
    if (used != 0) p.bytes[p.size - 1] &= static_cast<uint8_t>((1u << used) - 1);
    std::memmove(out + at, p.bytes, p.size);
    at += p.size;
    if (!last && used != 0) {
      // An empty stored block: its three header bits, all clear (not final, stored), in the
      // last byte where they fit, else in a byte of their own; then its empty length and
      // that length's complement.
      if (used > 5) out[at++] = 0;
      static constexpr uint8_t kEmpty[4] = {0x00, 0x00, 0xFF, 0xFF};
      std::memcpy(out + at, kEmpty, 4);
      at += 4;
    }
    adler = adler32_combine(adler, p.adler, static_cast<z_off_t>(p.input));
  }
  for (int k = 3; k >= 0; --k) out[at++] = static_cast<uint8_t>(adler >> (8 * k));
  return at;
}

}  // namespace plx::image
