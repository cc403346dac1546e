#include "image/size_rules.h"

#include <algorithm>
#include <cstdlib>

#include "image/decode.h"

namespace plx::image {

uint32_t be32(std::string_view b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
         (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}
uint32_t le16(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) | (uint32_t(uint8_t(b[at + 1])) << 8);
}
uint32_t le32(std::string_view b, size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}

namespace {

// The size that a PNG, BMP or GIF header declares, read straight from its fixed fields.
// Qt's readers do not all report a size they would refuse or cannot yet confirm (a PNG cut
// after its header), and the bound must hold whatever they do. False when the bytes are
// none of these formats or too short to say.
bool declared_size(std::string_view b, int64_t* width, int64_t* height) {
  if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0 &&
      b.compare(12, 4, "IHDR") == 0) {
    *width = be32(b, 16);
    *height = be32(b, 20);
    return true;
  }
  if (b.size() >= 26 && b.compare(0, 2, "BM") == 0) {
    const uint32_t header = le32(b, 14);
    if (header == 12) {  // the old core header: 16-bit sizes
      *width = le16(b, 18);
      *height = le16(b, 20);
      return true;
    }
    if (header >= 40 && b.size() >= 26) {
      *width = static_cast<int32_t>(le32(b, 18));
      const int32_t h = static_cast<int32_t>(le32(b, 22));
      *height = h < 0 ? -static_cast<int64_t>(h) : h;  // negative: rows run top-down
      return true;
    }
    return false;
  }
  if (b.size() >= 13 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0)) {
    *width = le16(b, 6);
    *height = le16(b, 8);
    // The first frame may reach past the logical screen (or the screen may be declared
    // empty): the reader's canvas then grows to hold it.
    size_t at = 13;
    if (uint8_t(b[10]) & 0x80) at += 3 * (size_t{2} << (uint8_t(b[10]) & 7));
    while (at < b.size()) {
      const uint8_t kind = uint8_t(b[at]);
      if (kind == 0x2C) {
        if (at + 9 > b.size()) break;
        *width = std::max<int64_t>(*width, int64_t{le16(b, at + 1)} + le16(b, at + 5));
        *height = std::max<int64_t>(*height, int64_t{le16(b, at + 3)} + le16(b, at + 7));
        break;
      }
      if (kind != 0x21 || at + 2 >= b.size()) break;
      at += 2;  // extension introducer and label, then sub-blocks up to an empty one
      while (at < b.size() && b[at] != 0) at += 1 + uint8_t(b[at]);
      ++at;
    }
    return true;
  }
  return false;
}

// Fewer bytes than any complete file of that format and size can have: such a file is cut
// short, and decoding it would still allocate (and for some readers fill) the whole picture
// that it declares. The bounds are the formats' best possible compression, with room:
// deflate packs at most 1032 bytes into one; an LZW code stands for at most 4096 pixels and
// takes at least 3 bits; a JPEG block takes at least one bit. For BMP, see below.
uint64_t least_file_size(std::string_view format, std::string_view head, int64_t w, int64_t h) {
  const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  if (format == "png") {
    int bits = 1;  // the least a pixel can take, when the header does not say
    if (head.size() >= 26) {
      const int depth = static_cast<uint8_t>(head[24]);
      static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
      const int color = static_cast<uint8_t>(head[25]);
      if (color <= 6 && kChannels[color] > 0 && depth >= 1 && depth <= 16) {
        bits = depth * kChannels[color];
      }
    }
    const uint64_t raw = static_cast<uint64_t>(h) * (1 + (static_cast<uint64_t>(w) * bits + 7) / 8);
    return raw / 1200;
  }
  if (format == "gif") return pixels / 11000;
  if (format == "jpeg" || format == "jpg") {
    // Huffman-coded scans spend at least one bit on each block's DC value (arithmetic-coded
    // files, which could go below, are all but unused).
    return static_cast<uint64_t>((w + 7) / 8) * static_cast<uint64_t>((h + 7) / 8) / 8;
  }
  if (format == "bmp") {
    // Uncompressed rows must all be there. Run-length data can skip 255 x 255 pixels in
    // four bytes. A header that cannot be read counts as 1 bit a pixel.
    const uint32_t header = head.size() >= 18 ? le32(head, 14) : 0;
    uint32_t bits = 1, compression = 0;
    if (header == 12 && head.size() >= 26) bits = std::max<uint32_t>(1, le16(head, 24));
    if (header >= 40 && head.size() >= 34) {
      bits = std::max<uint32_t>(1, le16(head, 28));
      compression = le32(head, 30);
    }
    if (compression == 1 || compression == 2) return pixels / 16384;
    const uint64_t row_bits = static_cast<uint64_t>(w) * std::min<uint32_t>(bits, 64);
    return (row_bits + 31) / 32 * 4 * static_cast<uint64_t>(h);
  }
  return 0;
}

// A PNG's decoding time follows the bytes of its filtered rows, which for 16-bit samples are
// twice those of the picture: besides the area, those are bounded, by what the road that
// decodes them does in about a second. The hand-written road (greyscale, RGB, RGBA, not
// interlaced) takes as much as 8-bit RGBA at the area bound, and half that at 16 bits (which
// zlib inflates a row at a time); libspng's road, which works a byte at a time, a quarter.
constexpr uint64_t kMaxPngRowBytes8 = uint64_t{256} << 20;
constexpr uint64_t kMaxPngRowBytes16 = uint64_t{128} << 20;
constexpr uint64_t kMaxPngRowBytesOther = uint64_t{64} << 20;

bool png_samples_beyond_bound(std::string_view head, int64_t w, int64_t h) {
  const int depth = static_cast<uint8_t>(head[24]);
  const int color = static_cast<uint8_t>(head[25]);
  const bool interlaced = static_cast<uint8_t>(head[28]) != 0;
  static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  if (color > 6 || kChannels[color] == 0 || depth < 1 || depth > 16) return false;  // damage
  const uint64_t row = (static_cast<uint64_t>(w) * kChannels[color] * depth + 7) / 8;
  const uint64_t bytes = row * static_cast<uint64_t>(h);
  const bool by_hand = !interlaced && (depth == 8 || depth == 16) && color != 3 && color != 4;
  const uint64_t bound = !by_hand     ? kMaxPngRowBytesOther
                         : depth == 8 ? kMaxPngRowBytes8
                                      : kMaxPngRowBytes16;
  return bytes > bound;
}

}  // namespace

bool size_acceptable(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return false;
  if (width > kMaxSide || height > kMaxSide) return false;
  return width * height <= kMaxPixels;
}

// Ok when the picture that `head` declares (by its own fields, or as the reader reports it)
// is within the bound and the file is long enough to hold it; the failure otherwise. Ok too
// when no size can be found yet.
Gdiplus::Status judge_size(std::string_view format, std::string_view head, uint64_t file_size,
                           int64_t* area, ReaderSize reader_size, void* reader) {
  int64_t w = 0, h = 0;
  if (area != nullptr) *area = -1;
  const bool declared = declared_size(head, &w, &h);
  // A PNG starts with its IHDR, and libspng or the hand-written road refuse a zero side:
  // Qt's reader is never asked.
  if (format == "png" && (!declared || w <= 0 || h <= 0)) return Gdiplus::InvalidParameter;
  // A zero side is damage, left to the reader to refuse.
  if (!declared || w <= 0 || h <= 0) {
    // A reader may need more than the head to find the size (a JPEG with large metadata);
    // then the whole file decides. Readers report some damaged sizes as negative, and then
    // allocate their magnitude.
    int64_t rw = -1, rh = -1;
    if (reader_size == nullptr || !reader_size(reader, &rw, &rh)) return Gdiplus::Ok;
    w = std::abs(rw);
    h = std::abs(rh);
    if (w == 0 || h == 0) return Gdiplus::Ok;
  }
  const bool within = size_acceptable(w, h);
  if (area != nullptr) *area = within ? w * h : INT64_MAX;
  if (!within) return Gdiplus::ValueOverflow;
  if (format == "png" && head.size() >= 29 && png_samples_beyond_bound(head, w, h)) {
    return Gdiplus::ValueOverflow;
  }
  // Qt's GIF reader decodes its codes at twice the cost a pixel of the other readers.
  if (format == "gif" && w * h > kMaxPixels / 2) return Gdiplus::ValueOverflow;
  uint64_t payload = file_size;
  if (format == "bmp" && head.size() >= 14) {
    // The pixels start where the file header says; none of them can lie past the end.
    const uint64_t offset = le32(head, 10);
    if (offset >= file_size) return Gdiplus::InvalidParameter;
    payload = file_size - offset;
  }
  if (payload < least_file_size(format, head, w, h)) return Gdiplus::InvalidParameter;
  return Gdiplus::Ok;
}

}  // namespace plx::image
