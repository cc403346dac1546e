// UTF-8 helpers for the truncating copies: a cut never falls inside a character.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plx {

// The largest length <= max at which s (of length len) can be cut without splitting a
// UTF-8 sequence: when the byte at `max` continues a character, the cut moves back to
// that character's first byte. Invalid bytes are treated as characters of their own.
inline size_t utf8_cut(const char* s, size_t len, size_t max) {
  if (max >= len) return len;
  size_t k = max;
  // Walk back over continuation bytes (at most three: a sequence has four bytes at most).
  while (k > 0 && max - k < 3 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
  unsigned char lead = static_cast<unsigned char>(s[k]);
  if (k == max) return max;
  // Only a lead byte whose sequence reaches past `max` forces the cut back to it.
  size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (lead < 0xC0 || k + need <= max) return max;
  return k;
}

}  // namespace plx
