#include "image/whole.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/size_rules.h"

namespace plx::image {

namespace {

uint8_t at8(std::string_view b, size_t at) {
  return static_cast<uint8_t>(b[at]);
}

// ---- BMP ---------------------------------------------------------------------------------
//
// Rows stored as they are must all be there, their padding too (the reader leaves a row it
// cannot read whole black): the size rules judge that from the header and the file's size.

// Walks run-length data (8 or 4 bits a pixel) from `at`: whole when it reaches its end of
// bitmap, or ends the picture's last row.
bool rle_whole(std::string_view b, size_t at, int64_t height, bool four_bits) {
  int64_t y = 0;
  while (true) {
    if (at + 2 > b.size()) return false;
    const uint32_t count = at8(b, at), code = at8(b, at + 1);
    at += 2;
    if (count > 0) continue;  // a run of one index
    if (code == 0) {          // end of line
      if (++y >= height) return true;
    } else if (code == 1) {  // end of bitmap
      return true;
    } else if (code == 2) {  // a jump right and down
      if (at + 2 > b.size()) return false;
      y += at8(b, at + 1);
      at += 2;
      if (y >= height) return true;
    } else {  // `code` indices as they are, padded to a 16-bit boundary
      const size_t bytes = four_bits ? (code + 1) / 2 : code;
      at += (bytes + 1) & ~size_t{1};
    }
  }
}

bool bmp_whole(std::string_view b) {
  if (b.size() < 18) return false;
  const uint32_t header = le32(b, 14);
  int64_t width = 0, height = 0;
  uint32_t compression = 0;
  if (header == 12) {
    if (b.size() < 26) return false;
    width = le16(b, 18);
    height = le16(b, 20);
  } else if (header >= 40) {
    if (b.size() < 34) return false;
    width = static_cast<int32_t>(le32(b, 18));
    height = std::abs(int64_t{static_cast<int32_t>(le32(b, 22))});
    compression = le32(b, 30);
  } else {
    return true;  // no header the reader knows: it refuses the file itself
  }
  if (width <= 0 || height <= 0 || (compression != 1 && compression != 2)) return true;
  // Pixels start where the file header says, or after the headers if it says less.
  const uint64_t start = std::max<uint64_t>(le32(b, 10), 14 + uint64_t{header});
  return start < b.size() && rle_whole(b, start, height, compression == 2);
}

// ---- GIF ---------------------------------------------------------------------------------

// LZW codes from a GIF's data sub-blocks, least significant bit first.
class CodeReader {
 public:
  CodeReader(std::string_view b, size_t at) : b_(b), at_(at) {}
  // False when the data ends (its terminating empty sub-block, or the file's end).
  bool read(int size, uint32_t* code) {
    while (bits_ < size) {
      if (left_ == 0) {
        if (at_ >= b_.size()) return false;
        left_ = at8(b_, at_++);
        if (left_ == 0) return false;
      }
      if (at_ >= b_.size()) return false;
      buffer_ |= uint32_t{at8(b_, at_++)} << bits_;
      bits_ += 8;
      --left_;
    }
    *code = buffer_ & ((1u << size) - 1);
    buffer_ >>= size;
    bits_ -= size;
    return true;
  }

 private:
  std::string_view b_;
  size_t at_;
  uint32_t left_ = 0;  // bytes left in the current sub-block
  uint32_t buffer_ = 0;
  int bits_ = 0;
};

// How many pixels the LZW data at `at` stands for, counted up to `want`: the string of each
// code is not built, only its length.
uint64_t lzw_pixels(std::string_view b, size_t at, int min_size, uint64_t want) {
  constexpr uint32_t kCodes = 4096;
  if (min_size < 1 || min_size > 11) return want;  // the reader refuses it
  const uint32_t clear = 1u << min_size, end = clear + 1;
  uint16_t length[kCodes];
  for (uint32_t c = 0; c < clear; ++c) length[c] = 1;
  CodeReader codes(b, at);
  int size = min_size + 1;
  uint32_t next = clear + 2;
  int64_t prev = -1;
  uint64_t total = 0;
  uint32_t code = 0;
  while (total < want && codes.read(size, &code)) {
    if (code == clear) {
      size = min_size + 1;
      next = clear + 2;
      prev = -1;
      continue;
    }
    if (code == end) break;
    uint32_t n = 0;
    if (prev < 0) {
      if (code >= clear) break;  // no string to stand for yet: damage
      n = 1;
    } else if (code < next) {
      n = length[code];
      if (next < kCodes) length[next++] = static_cast<uint16_t>(length[prev] + 1);
    } else if (code == next && next < kCodes) {
      n = length[prev] + 1u;
      length[next++] = static_cast<uint16_t>(n);
    } else {
      break;  // a code not yet defined: damage
    }
    total += n;
    prev = code;
    if (next == (1u << size) && size < 12) ++size;
  }
  return total;
}

size_t skip_colour_table(std::string_view b, size_t at, uint8_t flags) {
  return (flags & 0x80) != 0 ? at + 3 * (size_t{2} << (flags & 7)) : at;
}

bool gif_whole(std::string_view b) {
  if (b.size() < 13) return false;
  size_t at = skip_colour_table(b, 13, at8(b, 10));
  while (true) {
    if (at >= b.size()) return false;
    const uint8_t kind = at8(b, at);
    if (kind == 0x21) {  // an extension: its label, then sub-blocks up to an empty one
      at += 2;
      while (true) {
        if (at >= b.size()) return false;
        const size_t n = at8(b, at);
        at += 1 + n;
        if (n == 0) break;
      }
    } else if (kind == 0x2C) {  // the first frame
      if (at + 10 > b.size()) return false;
      const uint64_t pixels = uint64_t{le16(b, at + 5)} * le16(b, at + 7);
      at = skip_colour_table(b, at + 10, at8(b, at + 9));
      if (at >= b.size()) return false;
      const int min_size = at8(b, at);
      if (lzw_pixels(b, at + 1, min_size, pixels) < pixels) return false;
      // The frame's data ends with an empty sub-block.
      for (++at; at < b.size(); at += 1 + at8(b, at)) {
        if (at8(b, at) == 0) return true;
      }
      return false;
    } else {
      return true;  // the trailer before any frame, or no block at all: the reader refuses it
    }
  }
}

// ---- JPEG --------------------------------------------------------------------------------

// Walks the markers: segments by their length, entropy-coded data up to the next marker
// that is neither a stuffed byte nor a restart.
bool jpeg_whole(std::string_view b) {
  size_t at = 2;  // after the start of image
  while (true) {
    const size_t mark = b.find('\xFF', at);
    if (mark == std::string_view::npos) return false;
    at = mark;
    while (at < b.size() && at8(b, at) == 0xFF) ++at;  // fill bytes
    if (at >= b.size()) return false;
    const uint8_t m = at8(b, at++);
    if (m == 0xD9) return true;                                        // end of image
    if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) continue;  // no segment
    if (at + 2 > b.size()) return false;
    const size_t length = (size_t{at8(b, at)} << 8) | at8(b, at + 1);
    if (length < 2) return true;  // damage of another kind
    at += length;
    if (at > b.size()) return false;
    if (m != 0xDA) continue;
    // Entropy-coded data follows a scan's header.
    while (true) {
      const size_t p = b.find('\xFF', at);
      if (p == std::string_view::npos || p + 1 >= b.size()) return false;
      const uint8_t n = at8(b, p + 1);
      if (n == 0x00 || (n >= 0xD0 && n <= 0xD7)) {
        at = p + 2;
      } else if (n == 0xFF) {
        at = p + 1;
      } else {
        at = p;
        break;
      }
    }
  }
}

}  // namespace

bool holds_whole_picture(std::string_view format, std::string_view bytes) {
  if (format == "bmp") return bmp_whole(bytes);
  if (format == "gif") return gif_whole(bytes);
  if (format == "jpeg" || format == "jpg") return jpeg_whole(bytes);
  return true;
}

}  // namespace plx::image
