#include "image/needs.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "image/decode.h"
#include "image/file_bytes.h"
#include "image/netpbm.h"
#include "image/size_rules.h"

namespace plx::image {

namespace {

// Each bound is what the decode of that format allocates, from the headers' fields, with
// room: the ARGB picture and any picture the reader makes first, the work buffers that
// grow with the picture (rows, a JPEG's coefficients), and kFixed for everything of a
// fixed size.
constexpr uint64_t kFixed = kDecodeFixedBytes;
constexpr uint64_t kHugePage = uint64_t{2} << 20;

// A block from picture_alloc: large ones are huge pages, rounded up, and the allocator may
// keep up to a page before its aligned start.
uint64_t picture_block(uint64_t bytes) {
  if (bytes < (uint64_t{4} << 20)) return bytes + 64;
  return (bytes + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
}

// A block from malloc or calloc: large ones are whole pages of their own.
uint64_t plain_block(uint64_t bytes) {
  return (bytes + 4095) / 4096 * 4096 + 4096;
}

uint64_t argb(uint64_t w, uint64_t h) {
  return w * h * 4;
}

// ---- PNG ---------------------------------------------------------------------------------

struct PngShape {
  int depth = 16;
  int color = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
  bool interlaced = true;
};

uint64_t png_bytes(uint64_t w, uint64_t h, const PngShape& s) {
  static const int kChannels[7] = {1, 1, 3, 1, 2, 1, 4};
  const uint64_t bpp = (static_cast<uint64_t>(kChannels[std::min(s.color, 6)]) * s.depth + 7) / 8;
  // By hand: the picture with room for the filtered rows at its end, two rows unfiltered
  // and one inflated (zlib's road, 16-bit or a stream libdeflate refuses).
  const uint64_t by_hand = picture_block(argb(w, h) + h + 64) + 3 * (w * bpp + 1);
  // libspng (which also takes the files the road by hand declines): the picture, its rows
  // at the file's depth and as 16-bit RGBA, a few of each.
  const uint64_t by_spng = picture_block(argb(w, h)) + 8 * (w * bpp + 1 + 8 * w);
  const bool hand_kind = !s.interlaced && (s.depth == 8 || s.depth == 16) &&
                         (s.color == 0 || s.color == 2 || s.color == 6);
  return (hand_kind ? std::max(by_hand, by_spng) : by_spng) + kFixed;
}

// ---- JPEG --------------------------------------------------------------------------------

struct JpegComponent {
  int h = 1, v = 1;  // sampling factors
};

struct JpegShape {
  int components = 4;
  JpegComponent c[4] = {{4, 4}, {4, 4}, {4, 4}, {4, 4}};
  bool multi_scan = true;  // progressive, or the first scan not holding every component
};

uint64_t jpeg_bytes(uint64_t w, uint64_t h, const JpegShape& s) {
  int hmax = 1, vmax = 1;
  for (int i = 0; i < s.components; ++i) {
    hmax = std::max(hmax, s.c[i].h);
    vmax = std::max(vmax, s.c[i].v);
  }
  // A grey picture is read as 8-bit grey, then converted; colour ones straight to RGB32.
  const uint64_t picture = s.components == 1
                               ? plain_block((w + 3) / 4 * 4 * h) + plain_block(argb(w, h))
                               : plain_block(argb(w, h));
  // A file of several scans keeps every coefficient of the picture (2 bytes each) until
  // the last: per component, its blocks rounded up to whole MCUs.
  uint64_t coefficients = 0;
  if (s.multi_scan) {
    for (int i = 0; i < s.components; ++i) {
      const uint64_t bw = (w * s.c[i].h + 8 * hmax - 1) / (8 * hmax);
      const uint64_t bh = (h * s.c[i].v + 8 * vmax - 1) / (8 * vmax);
      const uint64_t rw = (bw + s.c[i].h - 1) / s.c[i].h * s.c[i].h;
      const uint64_t rh = (bh + s.c[i].v - 1) / s.c[i].v * s.c[i].v;
      coefficients += rw * rh * 64 * 2;
    }
  }
  // Sample rows of an MCU row and its neighbours for each component, colour rows, Qt's.
  const uint64_t padded = (w + 8 * hmax - 1) / (8 * hmax) * (8 * hmax);
  const uint64_t rows = 64 * padded * static_cast<uint64_t>(s.components) * vmax;
  return picture + coefficients + rows + kFixed;
}

// The frame's components and whether more than one scan will come, from the markers that
// the head holds. False when the frame header is not among them.
bool jpeg_shape(std::string_view b, uint64_t* w, uint64_t* h, JpegShape* s) {
  size_t at = 2;
  bool frame = false;
  while (at + 4 <= b.size()) {
    if (static_cast<uint8_t>(b[at]) != 0xFF) return frame;
    const uint8_t m = static_cast<uint8_t>(b[at + 1]);
    if (m == 0xFF) {
      ++at;
      continue;
    }
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      at += 2;
      continue;
    }
    const size_t length =
        (size_t{static_cast<uint8_t>(b[at + 2])} << 8) | static_cast<uint8_t>(b[at + 3]);
    const size_t body = at + 4;
    const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof && body + 6 <= b.size()) {
      const int n = static_cast<uint8_t>(b[body + 5]);
      if (n < 1 || n > 4 || body + 6 + 3 * size_t(n) > b.size()) return false;
      *h = (uint64_t{static_cast<uint8_t>(b[body + 1])} << 8) | static_cast<uint8_t>(b[body + 2]);
      *w = (uint64_t{static_cast<uint8_t>(b[body + 3])} << 8) | static_cast<uint8_t>(b[body + 4]);
      s->components = n;
      for (int i = 0; i < n; ++i) {
        const uint8_t f = static_cast<uint8_t>(b[body + 6 + 3 * i + 1]);
        s->c[i].h = std::clamp(f >> 4, 1, 4);
        s->c[i].v = std::clamp(f & 15, 1, 4);
      }
      const bool progressive = m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE;
      s->multi_scan = true;  // until the first scan says otherwise
      if (progressive) return true;
      frame = true;
    } else if (m == 0xDA) {
      if (frame && body < b.size()) s->multi_scan = static_cast<uint8_t>(b[body]) < s->components;
      return frame;
    }
    at += 2 + length;
  }
  return frame;
}

// ---- GIF, BMP, Netpbm ------------------------------------------------------------------

struct GifShape {
  uint64_t frame = kMaxPixels;  // the first frame's area
  bool restores = true;         // it is to be undone when it goes (disposal 3)
};

// The reader's canvas and the picture made from it, two at once; a copy of what lies under the
// first frame when that frame is to be undone; its work tables.
uint64_t gif_bytes(uint64_t w, uint64_t h, const GifShape& s) {
  return 2 * plain_block(argb(w, h)) +
         (s.restores ? plain_block(4 * std::min(s.frame, w * h)) : 0) + kFixed;
}

// The canvas and the first frame, when the head holds the frame's descriptor.
bool gif_shape(std::string_view b, uint64_t* w, uint64_t* h, GifShape* s) {
  if (b.size() < 13) return false;
  *w = le16(b, 6);
  *h = le16(b, 8);
  size_t at = 13;
  if (static_cast<uint8_t>(b[10]) & 0x80) {
    at += 3 * (size_t{2} << (static_cast<uint8_t>(b[10]) & 7));
  }
  bool restores = false;
  while (at < b.size()) {
    const uint8_t kind = static_cast<uint8_t>(b[at]);
    if (kind == 0x2C) {
      if (at + 9 > b.size()) return false;
      const uint64_t fw = le16(b, at + 5), fh = le16(b, at + 7);
      // The reader's canvas is the screen, or, for a screen declared empty, what the
      // first frame reaches.
      if (*w == 0 || *h == 0) {
        *w = std::max<uint64_t>(*w, uint64_t{le16(b, at + 1)} + fw);
        *h = std::max<uint64_t>(*h, uint64_t{le16(b, at + 3)} + fh);
      }
      s->frame = fw * fh;
      s->restores = restores;
      return true;
    }
    if (kind != 0x21) return true;  // no frame: the reader refuses the file
    // A graphic control extension says how the frame after it goes.
    if (at + 4 < b.size() && static_cast<uint8_t>(b[at + 1]) == 0xF9) {
      restores = ((static_cast<uint8_t>(b[at + 3]) >> 2) & 7) == 3;
    }
    at += 2;
    while (at < b.size() && b[at] != 0) at += 1 + static_cast<uint8_t>(b[at]);
    ++at;
  }
  return false;
}

// The picture the reader makes in the file's own kind of pixels (1 bit, 8-bit indices,
// 32-bit), then the ARGB one when that is another.
uint64_t bmp_bytes(uint64_t w, uint64_t h, uint32_t bits) {
  uint64_t native = argb(w, h);
  if (bits <= 1)
    native = (w + 31) / 32 * 4 * h;
  else if (bits <= 8)
    native = (w + 3) / 4 * 4 * h;
  return plain_block(native) + (bits <= 8 ? plain_block(argb(w, h)) : 0) + kFixed;
}

bool bmp_header(std::string_view b, uint64_t* w, uint64_t* h, uint32_t* bits) {
  if (b.size() < 30) return false;
  const uint32_t header = le32(b, 14);
  if (header == 12) {
    *w = le16(b, 18);
    *h = le16(b, 20);
    *bits = le16(b, 24);
    return true;
  }
  if (header < 40 || b.size() < 34) return false;
  *w = static_cast<uint64_t>(std::abs(int64_t{static_cast<int32_t>(le32(b, 18))}));
  *h = static_cast<uint64_t>(std::abs(int64_t{static_cast<int32_t>(le32(b, 22))}));
  *bits = le16(b, 28);
  if (le32(b, 30) == 1 || le32(b, 30) == 2) *bits = 8;  // run-length data: 8-bit indices
  return true;
}

// The picture and the table of every sample value's 8 bits.
uint64_t netpbm_bytes(uint64_t w, uint64_t h) {
  return picture_block(argb(w, h)) + 65536 + kFixed;
}

// The largest of a bound over the shapes a picture within the size bound can take.
uint64_t worst(const std::function<uint64_t(uint64_t, uint64_t)>& bound) {
  const uint64_t wide = static_cast<uint64_t>(kMaxSide);
  const uint64_t square = 8192;
  return std::max(bound(wide, static_cast<uint64_t>(kMaxPixels) / wide),
                  bound(square, static_cast<uint64_t>(kMaxPixels) / square));
}

bool is_png(std::string_view b) {
  return b.size() >= 8 && b.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0;
}

}  // namespace

uint64_t decode_bound(std::string_view head, int* width, int* height) {
  uint64_t w = 0, h = 0;
  // The bound of the format for a picture of w x h pixels.
  std::function<uint64_t(uint64_t, uint64_t)> bound;
  if (is_netpbm(head)) {
    int64_t sw = 0, sh = 0;
    if (netpbm_size(head, &sw, &sh)) {
      w = static_cast<uint64_t>(sw);
      h = static_cast<uint64_t>(sh);
    }
    bound = netpbm_bytes;
  } else if (is_png(head)) {
    PngShape shape;
    if (head.size() >= 29) {
      w = be32(head, 16);
      h = be32(head, 20);
      shape.depth = static_cast<uint8_t>(head[24]);
      shape.color = static_cast<uint8_t>(head[25]);
      shape.interlaced = head[28] != 0;
    }
    bound = [shape](uint64_t x, uint64_t y) { return png_bytes(x, y, shape); };
  } else if (head.size() >= 2 && head.compare(0, 2, "BM") == 0) {
    uint32_t bits = 8;
    if (!bmp_header(head, &w, &h, &bits)) w = h = 0;
    bound = [bits](uint64_t x, uint64_t y) { return bmp_bytes(x, y, bits); };
  } else if (head.size() >= 6 &&
             (head.compare(0, 6, "GIF87a") == 0 || head.compare(0, 6, "GIF89a") == 0)) {
    GifShape shape;
    if (!gif_shape(head, &w, &h, &shape)) {
      w = h = 0;
      shape = GifShape();
    }
    bound = [shape](uint64_t x, uint64_t y) { return gif_bytes(x, y, shape); };
  } else {
    JpegShape shape;
    if (!jpeg_shape(head, &w, &h, &shape)) {
      w = h = 0;
      shape = JpegShape();
    }
    bound = [shape](uint64_t x, uint64_t y) { return jpeg_bytes(x, y, shape); };
  }
  const bool known =
      w > 0 && h > 0 && size_acceptable(static_cast<int64_t>(w), static_cast<int64_t>(h));
  *width = known ? static_cast<int>(w) : 0;
  *height = known ? static_cast<int>(h) : 0;
  // A size not known, or beyond the bound (the file is refused before its picture is made):
  // the most that any picture within the bound may take.
  return known ? bound(w, h) : worst(bound);
}

Gdiplus::Status decode_needs(std::string_view head, uint64_t file_size, DecodeNeeds* needs) {
  *needs = DecodeNeeds();
  const Gdiplus::Status s = screen_header(head, file_size);
  if (s != Gdiplus::Ok) return s;
  if (file_size != UINT64_MAX && file_size > kMaxFileBytes) return Gdiplus::ValueOverflow;
  needs->bytes = decode_bound(head, &needs->width, &needs->height);
  return Gdiplus::Ok;
}

}  // namespace plx::image
