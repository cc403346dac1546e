#include "image/deflate_ends.h"

#include <cstring>

namespace plx::image {

namespace {

// Bits of the stream from its first byte's lowest; reads past the end give zeros, and
// `overrun` tells that the walk went there.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The next n bits (at most 32), the first in the lowest place, not taken.
  uint32_t peek(int n) const {
    const size_t byte = pos_ >> 3;
    uint64_t w = 0;
    if (byte + 8 <= size_) {
      std::memcpy(&w, data_ + byte, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      w = __builtin_bswap64(w);
#endif
    } else {
      for (size_t k = 0; byte + k < size_ && k < 8; ++k) w |= uint64_t{data_[byte + k]} << (8 * k);
    }
    w >>= pos_ & 7;
    return static_cast<uint32_t>(w & ((uint64_t{1} << n) - 1));
  }
  void skip(int n) {
    pos_ += static_cast<size_t>(n);
  }
  uint32_t take(int n) {
    const uint32_t v = peek(n);
    skip(n);
    return v;
  }
  void to_byte() {
    pos_ = (pos_ + 7) & ~size_t{7};
  }
  size_t pos() const {
    return pos_;
  }
  void set_pos(size_t pos) {
    pos_ = pos;
  }
  bool overrun() const {
    return pos_ > size_ * 8;
  }
  const uint8_t* data() const {
    return data_;
  }
  size_t size() const {
    return size_;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

constexpr int kMaxCodeBits = 15;
constexpr int kFastBits = 10;

// A canonical Huffman code: codes of up to kFastBits bits found by one look-up, longer ones
// bit by bit from the counts of each length.
class Huffman {
 public:
  // From the code length of each of n symbols (0: not used). False for lengths that no
  // prefix code has (more codes of a length than there is room for).
  bool build(const uint8_t* lengths, int n) {
    std::memset(count_, 0, sizeof count_);
    for (int s = 0; s < n; ++s) ++count_[lengths[s]];
    count_[0] = 0;
    int left = 1;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      left = 2 * left - count_[len];
      if (left < 0) return false;
    }
    uint16_t offset[kMaxCodeBits + 2] = {};
    for (int len = 1; len <= kMaxCodeBits; ++len) offset[len + 1] = offset[len] + count_[len];
    uint32_t next[kMaxCodeBits + 1] = {};
    uint32_t code = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      code = (code + count_[len - 1]) << 1;
      next[len] = code;
    }
    std::memset(fast_, 0, sizeof fast_);
    for (int s = 0; s < n; ++s) {
      const int len = lengths[s];
      if (len == 0) continue;
      symbol_[offset[len]++] = static_cast<uint16_t>(s);
      const uint32_t c = next[len]++;
      if (len > kFastBits) continue;
      // The stream holds a code's bits from its highest: the look-up is by their reverse.
      uint32_t r = 0;
      for (int k = 0; k < len; ++k) r |= ((c >> k) & 1u) << (len - 1 - k);
      for (uint32_t i = r; i < (1u << kFastBits); i += 1u << len)
        fast_[i] = static_cast<uint16_t>(s << 4 | len);
    }
    return true;
  }

  // The next symbol, taken; -1 for bits that are no code.
  int decode(BitReader* in) const {
    const uint32_t bits = in->peek(kMaxCodeBits);
    const uint16_t e = fast_[bits & ((1u << kFastBits) - 1)];
    if (e != 0) {
      in->skip(e & 15);
      return e >> 4;
    }
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      code |= static_cast<int>((bits >> (len - 1)) & 1u);
      const int count = count_[len];
      if (code - count < first) {
        in->skip(len);
        return symbol_[index + (code - first)];
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;
  }

 private:
  uint16_t fast_[1 << kFastBits];  // symbol << 4 | length; 0 for a longer code or none
  uint16_t count_[kMaxCodeBits + 1];
  uint16_t symbol_[288];  // symbols by code, shortest codes first
};

struct FixedCodes {
  Huffman lit, dist;
  FixedCodes() {
    uint8_t lengths[288];
    for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    lit.build(lengths, 288);
    for (int s = 0; s < 32; ++s) lengths[s] = 5;
    dist.build(lengths, 32);
  }
};

const FixedCodes& fixed_codes() {
  static const FixedCodes codes;
  return codes;
}

// Extra bits after length symbol 257 + i (i < 29) and distance symbol d (d < 30).
int length_extra(int i) {
  return i < 8 || i == 28 ? 0 : i / 4 - 1;
}
int distance_extra(int d) {
  return d < 4 ? 0 : d / 2 - 1;
}

// A block's codes, up to and through its end code.
bool walk_codes(BitReader* in, const Huffman& lit, const Huffman& dist) {
  for (;;) {
    if (in->overrun()) return false;
    const int s = lit.decode(in);
    if (s < 256) {
      if (s < 0) return false;
      continue;
    }
    if (s == 256) return !in->overrun();
    if (s > 285) return false;
    in->skip(length_extra(s - 257));
    const int d = dist.decode(in);
    if (d < 0 || d > 29) return false;
    in->skip(distance_extra(d));
  }
}

// A block of codes of its own: the header that gives its code lengths, then its codes.
bool walk_dynamic(BitReader* in) {
  const int nlit = static_cast<int>(in->take(5)) + 257;
  const int ndist = static_cast<int>(in->take(5)) + 1;
  const int nlen = static_cast<int>(in->take(4)) + 4;
  if (nlit > 286 || ndist > 30) return false;
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
  uint8_t lengths[286 + 30] = {};
  for (int i = 0; i < nlen; ++i) lengths[kOrder[i]] = static_cast<uint8_t>(in->take(3));
  Huffman code_lengths;
  if (!code_lengths.build(lengths, 19)) return false;
  const int total = nlit + ndist;
  uint8_t all[286 + 30];
  for (int i = 0; i < total;) {
    if (in->overrun()) return false;
    const int s = code_lengths.decode(in);
    if (s < 0) return false;
    if (s < 16) {
      all[i++] = static_cast<uint8_t>(s);
      continue;
    }
    uint8_t value = 0;
    int repeat = 0;
    if (s == 16) {
      if (i == 0) return false;
      value = all[i - 1];
      repeat = 3 + static_cast<int>(in->take(2));
    } else if (s == 17) {
      repeat = 3 + static_cast<int>(in->take(3));
    } else {
      repeat = 11 + static_cast<int>(in->take(7));
    }
    if (repeat > total - i) return false;
    for (int k = 0; k < repeat; ++k) all[i++] = value;
  }
  if (all[256] == 0) return false;  // no end code
  Huffman lit, dist;
  if (!lit.build(all, nlit) || !dist.build(all + nlit, ndist)) return false;
  return walk_codes(in, lit, dist);
}

bool walk_stored(BitReader* in) {
  in->to_byte();
  const size_t at = in->pos() / 8;
  if (at + 4 > in->size()) return false;
  const uint8_t* p = in->data() + at;
  const uint32_t len = p[0] | uint32_t{p[1]} << 8;
  const uint32_t nlen = p[2] | uint32_t{p[3]} << 8;
  if (len != (~nlen & 0xFFFFu)) return false;
  if (len > in->size() - at - 4) return false;
  in->set_pos((at + 4 + len) * 8);
  return true;
}

}  // namespace

bool find_deflate_ends(const uint8_t* data, size_t size, DeflateEnds* ends) {
  BitReader in(data, size);
  for (;;) {
    const size_t header = in.pos();
    if (header + 3 > size * 8) return false;
    const uint32_t final_block = in.take(1);
    bool ok = false;
    switch (in.take(2)) {
      case 0:
        ok = walk_stored(&in);
        break;
      case 1:
        ok = walk_codes(&in, fixed_codes().lit, fixed_codes().dist);
        break;
      case 2:
        ok = walk_dynamic(&in);
        break;
      default:
        return false;
    }
    if (!ok) return false;
    if (final_block != 0) {
      ends->final_block_bit = header;
      ends->end_bit = in.pos();
      return (in.pos() + 7) / 8 == size;
    }
  }
}

}  // namespace plx::image
