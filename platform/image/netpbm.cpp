#include "image/netpbm.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "image/samples.h"
#include "win32/error.h"

namespace plx::image {

namespace {

using Gdiplus::Status;

// Numbers beyond this are kept at it: far past any size bound, and no overflow.
constexpr int64_t kSaturated = int64_t{1} << 40;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The header of any of the formats, as the decoder needs it.
struct Header {
  char kind = 0;  // '1' .. '7'
  int64_t width = -1, height = -1, maxval = -1;
  int depth = 1;  // samples a pixel
  bool plain = false;
  bool bits = false;   // one bit a pixel, 1 black (PBM)
  bool alpha = false;  // the last sample of a pixel is alpha
  size_t data = 0;     // where the samples start
};

// Both header parsers give Ok with the header filled, InvalidParameter for a malformed
// one, and Aborted when `b` ends before the header does (a longer head may still hold it).

// P1 to P6: the magic, then width, height and (but for PBM) maxval as decimal numbers
// between whitespace, where '#' starts a comment up to the end of its line; one whitespace
// character (or a comment) ends the header.
Status parse_pnm(std::string_view b, Header* h) {
  h->kind = b[1];
  h->plain = h->kind <= '3';
  h->bits = h->kind == '1' || h->kind == '4';
  h->depth = h->kind == '3' || h->kind == '6' ? 3 : 1;
  int64_t* fields[3] = {&h->width, &h->height, &h->maxval};
  const int count = h->bits ? 2 : 3;
  size_t at = 2;
  for (int f = 0; f < count; ++f) {
    while (true) {
      if (at == b.size()) return Gdiplus::Aborted;
      if (b[at] == '#') {
        const size_t eol = b.find_first_of("\n\r", at);
        if (eol == std::string_view::npos) return Gdiplus::Aborted;
        at = eol;
      } else if (is_space(b[at])) {
        ++at;
      } else {
        break;
      }
    }
    if (b[at] < '0' || b[at] > '9') return Gdiplus::InvalidParameter;
    int64_t v = 0;
    while (at < b.size() && b[at] >= '0' && b[at] <= '9') {
      v = std::min(kSaturated, v * 10 + (b[at] - '0'));
      ++at;
    }
    if (at == b.size()) return Gdiplus::Aborted;  // the number may go on
    *fields[f] = v;
  }
  if (b[at] == '#') {
    const size_t eol = b.find_first_of("\n\r", at);
    if (eol == std::string_view::npos) return Gdiplus::Aborted;
    at = eol;
  }
  if (!is_space(b[at])) return Gdiplus::InvalidParameter;
  h->data = at + 1;
  if (h->bits) h->maxval = 1;
  if (h->width < 1 || h->height < 1 || h->maxval < 1 || h->maxval > 65535) {
    return Gdiplus::InvalidParameter;
  }
  return Gdiplus::Ok;
}

// P7: "P7", then lines of a keyword and its value ('#' starts a comment), up to "ENDHDR"
// and its newline. A tuple type, when given, must be one of the picture kinds and agree
// with the depth.
Status parse_pam(std::string_view b, Header* h) {
  h->kind = '7';
  std::string tupltype;
  int64_t depth = -1;
  size_t at = 3;
  while (true) {
    const size_t eol = b.find('\n', at);
    if (eol == std::string_view::npos) {
      return b.size() - at > 4096 ? Gdiplus::InvalidParameter : Gdiplus::Aborted;
    }
    std::string_view line = b.substr(at, eol - at);
    at = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    const size_t k0 = line.find_first_not_of(" \t");
    if (k0 == std::string_view::npos) continue;
    const size_t k1 = line.find_first_of(" \t", k0);
    const std::string_view key =
        line.substr(k0, k1 == std::string_view::npos ? std::string_view::npos : k1 - k0);
    std::string_view value;
    if (k1 != std::string_view::npos) {
      const size_t v0 = line.find_first_not_of(" \t", k1);
      if (v0 != std::string_view::npos) {
        const size_t v1 = line.find_last_not_of(" \t");
        value = line.substr(v0, v1 + 1 - v0);
      }
    }
    if (key == "ENDHDR") break;
    if (key == "TUPLTYPE") {
      if (!tupltype.empty()) tupltype += ' ';
      tupltype.append(value.data(), value.size());
      continue;
    }
    int64_t* field = key == "WIDTH"    ? &h->width
                     : key == "HEIGHT" ? &h->height
                     : key == "DEPTH"  ? &depth
                     : key == "MAXVAL" ? &h->maxval
                                       : nullptr;
    if (field == nullptr || value.empty() || value.size() > 9 ||
        value.find_first_not_of("0123456789") != std::string_view::npos) {
      return Gdiplus::InvalidParameter;
    }
    int64_t v = 0;
    for (char c : value) v = v * 10 + (c - '0');
    *field = v;
  }
  h->data = at;
  if (h->width < 1 || h->height < 1 || depth < 1 || depth > 4 || h->maxval < 1 ||
      h->maxval > 65535) {
    return Gdiplus::InvalidParameter;
  }
  h->depth = static_cast<int>(depth);
  h->alpha = depth == 2 || depth == 4;
  static const struct {
    const char* name;
    int depth;
  } kTypes[] = {{"BLACKANDWHITE", 1}, {"GRAYSCALE", 1},       {"RGB", 3},
                {"RGB_ALPHA", 4},     {"GRAYSCALE_ALPHA", 2}, {"BLACKANDWHITE_ALPHA", 2}};
  if (!tupltype.empty()) {
    bool known = false;
    for (const auto& t : kTypes) {
      if (tupltype == t.name && h->depth == t.depth) known = true;
    }
    if (!known) return Gdiplus::UnknownImageFormat;
  }
  return Gdiplus::Ok;
}

Status parse(std::string_view b, Header* h) {
  return b[1] == '7' ? parse_pam(b, h) : parse_pnm(b, h);
}

// The fewest bytes of samples that a complete file of this header holds: all of them for
// the raw forms; for the plain ones a character a sample, and a separator between
// numbers (PBM's digits need none).
uint64_t least_sample_bytes(const Header& h) {
  const uint64_t w = static_cast<uint64_t>(h.width), ht = static_cast<uint64_t>(h.height);
  const uint64_t samples = w * ht * static_cast<uint64_t>(h.depth);
  if (h.plain) return h.bits ? samples : 2 * samples - 1;
  if (h.bits) return (w + 7) / 8 * ht;
  return samples * (h.maxval > 255 ? 2 : 1);
}

// Every sample value of the header's maxval as its 8 bits.
class Narrowing {
 public:
  explicit Narrowing(uint32_t maxval)
      : maxval_(maxval), table_(new (std::nothrow) uint8_t[maxval + 1]) {
    if (!table_) return;
    for (uint32_t v = 0; v <= maxval; ++v) {
      table_[v] = static_cast<uint8_t>(narrow_sample(v, maxval));
    }
  }
  bool ok() const { return table_ != nullptr; }
  // Samples above maxval are damage; they are taken as maxval.
  uint32_t operator()(uint32_t v) const { return table_[v > maxval_ ? maxval_ : v]; }

 private:
  uint32_t maxval_;
  std::unique_ptr<uint8_t[]> table_;
};

uint32_t pixel_of(const uint32_t* s, const Header& h) {
  uint32_t r = s[0], g = s[0], b = s[0], a = 255;
  if (h.depth >= 3) {
    g = s[1];
    b = s[2];
  }
  if (h.alpha) a = s[h.depth - 1];
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// The samples of a plain file, one number (or, for PBM, one digit) at a time.
class PlainSamples {
 public:
  PlainSamples(const std::string& b, size_t at, bool bits) : b_(b), at_(at), bits_(bits) {}
  // False at the end of the file or at a character that belongs to no sample.
  bool next(uint32_t* v) {
    while (at_ < b_.size()) {
      const char c = b_[at_];
      if (is_space(c)) {
        ++at_;
      } else if (c == '#') {
        const size_t eol = b_.find_first_of("\n\r", at_);
        at_ = eol == std::string::npos ? b_.size() : eol;
      } else {
        break;
      }
    }
    if (at_ == b_.size() || b_[at_] < '0' || b_[at_] > '9') return false;
    if (bits_) {
      *v = static_cast<uint32_t>(b_[at_++] - '0');
      return *v <= 1;
    }
    uint32_t value = 0;
    while (at_ < b_.size() && b_[at_] >= '0' && b_[at_] <= '9') {
      value = std::min<uint32_t>(1u << 20, value * 10 + static_cast<uint32_t>(b_[at_] - '0'));
      ++at_;
    }
    *v = value;
    return true;
  }

 private:
  const std::string& b_;
  size_t at_;
  bool bits_;
};

bool decode_plain(const std::string& b, const Header& h, const Narrowing& narrow,
                  DecodedImage* image) {
  PlainSamples samples(b, h.data, h.bits);
  uint32_t s[4];
  for (int y = 0; y < image->height(); ++y) {
    uint32_t* row = image->rows() + static_cast<ptrdiff_t>(y) * image->stride();
    for (int x = 0; x < image->width(); ++x) {
      for (int k = 0; k < h.depth; ++k) {
        uint32_t v = 0;
        if (!samples.next(&v)) return false;
        s[k] = h.bits ? (v != 0 ? 0u : 255u) : narrow(v);
      }
      row[x] = pixel_of(s, h);
    }
  }
  return true;
}

void decode_raw(const std::string& b, const Header& h, const Narrowing& narrow,
                DecodedImage* image) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(b.data()) + h.data;
  const int w = image->width();
  if (h.bits) {
    const size_t line = (static_cast<size_t>(w) + 7) / 8;
    for (int y = 0; y < image->height(); ++y) {
      uint32_t* row = image->rows() + static_cast<ptrdiff_t>(y) * image->stride();
      const uint8_t* in = p + line * static_cast<size_t>(y);
      for (int x = 0; x < w; ++x) {
        row[x] = (in[x >> 3] >> (7 - (x & 7))) & 1 ? 0xFF000000u : 0xFFFFFFFFu;
      }
    }
    return;
  }
  const bool wide = h.maxval > 255;
  uint32_t s[4];
  for (int y = 0; y < image->height(); ++y) {
    uint32_t* row = image->rows() + static_cast<ptrdiff_t>(y) * image->stride();
    for (int x = 0; x < w; ++x) {
      for (int k = 0; k < h.depth; ++k) {
        uint32_t v = *p++;
        if (wide) v = (v << 8) | *p++;
        s[k] = narrow(v);
      }
      row[x] = pixel_of(s, h);
    }
  }
}

}  // namespace

bool is_netpbm(std::string_view b) {
  if (b.size() < 3 || b[0] != 'P' || b[1] < '1' || b[1] > '7') return false;
  // PAM's header is made of lines; the others' numbers may follow a comment at once.
  return is_space(b[2]) || (b[1] != '7' && b[2] == '#');
}

Status screen_netpbm(std::string_view head, uint64_t file_size, int64_t* area) {
  if (area != nullptr) *area = -1;
  Header h;
  const Status s = parse(head, &h);
  if (s == Gdiplus::Aborted) {
    return head.size() < file_size ? Gdiplus::Ok : Gdiplus::InvalidParameter;
  }
  if (s != Gdiplus::Ok) return s;
  const bool within = size_acceptable(h.width, h.height);
  if (area != nullptr) *area = within ? h.width * h.height : INT64_MAX;
  if (!within) return Gdiplus::ValueOverflow;
  if (file_size < h.data || file_size - h.data < least_sample_bytes(h)) {
    return Gdiplus::InvalidParameter;
  }
  return Gdiplus::Ok;
}

bool netpbm_size(std::string_view head, int64_t* width, int64_t* height) {
  Header h;
  if (!is_netpbm(head) || parse(head, &h) != Gdiplus::Ok) return false;
  *width = h.width;
  *height = h.height;
  return true;
}

DecodeResult decode_netpbm(const std::string& b) {
  const Status screened = screen_netpbm(b, b.size(), nullptr);
  if (screened != Gdiplus::Ok) {
    return decode_failure(screened, screened == Gdiplus::ValueOverflow ? ERROR_NOT_SUPPORTED : 0);
  }
  Header h;
  parse(b, &h);
  std::shared_ptr<DecodedImage> image =
      argb_picture(static_cast<int>(h.width), static_cast<int>(h.height));
  if (!image) return decode_failure(Gdiplus::OutOfMemory, ERROR_NOT_ENOUGH_MEMORY);
  const Narrowing narrow(static_cast<uint32_t>(h.maxval));
  if (!narrow.ok()) return decode_failure(Gdiplus::OutOfMemory, ERROR_NOT_ENOUGH_MEMORY);
  if (h.plain) {
    if (!decode_plain(b, h, narrow, image.get())) return decode_failure(Gdiplus::InvalidParameter);
  } else {
    decode_raw(b, h, narrow, image.get());
  }
  return decoded(std::move(image));
}

}  // namespace plx::image
