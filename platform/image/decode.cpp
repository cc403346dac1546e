#include "image/decode.h"

#include <emmintrin.h>
#include <libdeflate.h>
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "image/memory.h"
#include "image/qt_readers.h"
#include "image/size_rules.h"
#include "win32/error.h"

namespace plx::image {

namespace {

using Gdiplus::Status;

// Memory for width x height ARGB pixels that the decoder writes whole; untouched until then.
std::shared_ptr<DecodedImage> argb_picture(int width, int height) {
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  void* memory = picture_alloc(bytes);
  if (memory == nullptr) return nullptr;
  std::shared_ptr<void> storage(memory, [](void* p) { picture_free(p); });
  return std::make_shared<DecodedImage>(width, height, static_cast<uint32_t*>(memory), width,
                                        std::move(storage));
}

DecodeResult failure(Status status, DWORD error = 0) {
  DecodeResult r;
  r.status = status;
  r.error = error;
  return r;
}

}  // namespace

namespace {

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

bool is_png(const std::string& b) {
  return b.size() >= 8 && b.compare(0, 8, kPngSignature, 8) == 0;
}

bool is_pam(const std::string& b) {
  return b.size() >= 3 && b[0] == 'P' && b[1] == '7' &&
         (b[2] == '\n' || b[2] == ' ' || b[2] == '\r' || b[2] == '\t');
}

// The header of a binary PAM (Netpbm's P7): "P7", then lines of a keyword and its value
// ('#' starts a comment), up to "ENDHDR" and its newline.
struct PamHeader {
  int64_t width = -1, height = -1, depth = -1, maxval = -1;
  std::string tupltype;
  size_t data = 0;  // where the samples start
};

// Ok with the header filled; InvalidParameter for a malformed one; Aborted when `b` ends
// before the header does.
Status parse_pam(const std::string& b, PamHeader* h) {
  size_t at = 3;
  while (true) {
    const size_t eol = b.find('\n', at);
    if (eol == std::string::npos) return b.size() - at > 4096 ? Gdiplus::InvalidParameter
                                                             : Gdiplus::Aborted;
    std::string line = b.substr(at, eol - at);
    at = eol + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    const size_t k0 = line.find_first_not_of(" \t");
    if (k0 == std::string::npos) continue;
    const size_t k1 = line.find_first_of(" \t", k0);
    const std::string key = line.substr(k0, k1 == std::string::npos ? std::string::npos : k1 - k0);
    std::string value;
    if (k1 != std::string::npos) {
      const size_t v0 = line.find_first_not_of(" \t", k1);
      if (v0 != std::string::npos) {
        const size_t v1 = line.find_last_not_of(" \t");
        value = line.substr(v0, v1 + 1 - v0);
      }
    }
    if (key == "ENDHDR") break;
    if (key == "TUPLTYPE") {
      if (!h->tupltype.empty()) h->tupltype += ' ';
      h->tupltype += value;
      continue;
    }
    int64_t* field = key == "WIDTH"    ? &h->width
                     : key == "HEIGHT" ? &h->height
                     : key == "DEPTH"  ? &h->depth
                     : key == "MAXVAL" ? &h->maxval
                                       : nullptr;
    if (field == nullptr || value.empty() || value.size() > 9 ||
        value.find_first_not_of("0123456789") != std::string::npos) {
      return Gdiplus::InvalidParameter;
    }
    *field = std::stoll(value);
  }
  h->data = at;
  if (h->width < 1 || h->height < 1 || h->depth < 1 || h->depth > 4 || h->maxval < 1 ||
      h->maxval > 65535) {
    return Gdiplus::InvalidParameter;
  }
  // A tuple type, when given, must be one of the picture kinds and agree with the depth.
  static const struct {
    const char* name;
    int depth;
  } kTypes[] = {{"BLACKANDWHITE", 1}, {"GRAYSCALE", 1},      {"RGB", 3},
                {"RGB_ALPHA", 4},     {"GRAYSCALE_ALPHA", 2}, {"BLACKANDWHITE_ALPHA", 2}};
  if (!h->tupltype.empty()) {
    bool known = false;
    for (const auto& t : kTypes) {
      if (h->tupltype == t.name && h->depth == t.depth) known = true;
    }
    if (!known) return Gdiplus::UnknownImageFormat;
  }
  return Gdiplus::Ok;
}

Status screen_pam(const std::string& head, uint64_t file_size, int64_t* area = nullptr) {
  PamHeader h;
  if (area != nullptr) *area = -1;
  const Status s = parse_pam(head, &h);
  if (s == Gdiplus::Aborted) return head.size() < file_size ? Gdiplus::Ok : Gdiplus::InvalidParameter;
  if (s != Gdiplus::Ok) return s;
  if (area != nullptr) *area = size_acceptable(h.width, h.height) ? h.width * h.height : INT64_MAX;
  if (!size_acceptable(h.width, h.height)) return Gdiplus::ValueOverflow;
  const uint64_t sample = h.maxval > 255 ? 2 : 1;
  const uint64_t need = static_cast<uint64_t>(h.width) * h.height * h.depth * sample;
  if (file_size < h.data || file_size - h.data < need) return Gdiplus::InvalidParameter;
  return Gdiplus::Ok;
}

DecodeResult decode_pam(const std::string& b) {
  const Status screened = screen_pam(b, b.size());
  if (screened != Gdiplus::Ok) {
    return failure(screened, screened == Gdiplus::ValueOverflow ? ERROR_NOT_SUPPORTED : 0);
  }
  PamHeader h;
  parse_pam(b, &h);
  const int w = static_cast<int>(h.width), ht = static_cast<int>(h.height);
  const int depth = static_cast<int>(h.depth);
  std::shared_ptr<DecodedImage> image = argb_picture(w, ht);
  if (!image) return failure(Gdiplus::OutOfMemory, ERROR_NOT_ENOUGH_MEMORY);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(b.data()) + h.data;
  const bool wide = h.maxval > 255;
  const uint32_t maxval = static_cast<uint32_t>(h.maxval);
  // Samples above maxval are damage; they are taken as maxval.
  auto next = [&]() -> uint32_t {
    uint32_t v = *p++;
    if (wide) v = (v << 8) | *p++;
    if (v > maxval) v = maxval;
    return maxval == 255 ? v : (v * 255 + maxval / 2) / maxval;
  };
  for (int y = 0; y < ht; ++y) {
    uint32_t* row = image->rows() + static_cast<ptrdiff_t>(y) * image->stride();
    for (int x = 0; x < w; ++x) {
      uint32_t r, g, bl, a = 255;
      if (depth <= 2) {
        r = g = bl = next();
      } else {
        r = next();
        g = next();
        bl = next();
      }
      if (depth == 2 || depth == 4) a = next();
      row[x] = (a << 24) | (r << 16) | (g << 8) | bl;
    }
  }
  DecodeResult r;
  r.status = Gdiplus::Ok;
  r.image = std::move(image);
  return r;
}

// ---- The common PNG, decoded by hand ---------------------------------------------------
//
// Greyscale, RGB and RGBA of 8 or 16 bits, not interlaced (a colour key allowed), are
// most PNG files, and all that this library writes. For them the rows are unfiltered here,
// straight into their final ARGB form, with the sample arithmetic done on whole pixels at
// once (libspng does it a byte at a time, several times slower on large pictures). 8-bit
// files are inflated in one go with libdeflate (about twice as fast as zlib's streaming
// inflate) into the picture's own memory; 16-bit ones, whose filtered rows are larger than
// the picture, with zlib a row at a time, so that the samples never exist whole. Anything
// else, and any file that is not exactly as expected, goes to libspng, which then also
// gives the verdict on a damaged file.

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

inline uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int pa = std::abs(int{b} - c), pb = std::abs(int{a} - c), pc = std::abs(int{a} + b - 2 * c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Paeth on a whole pixel of kBpp bytes (3 to 8), each in a 16-bit lane.
template <int kBpp>
void paeth_row_simd(const uint8_t* raw, const uint8_t* prev, uint8_t* cur, size_t n) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero, c = zero;
  for (size_t i = 0; i < n; i += kBpp) {
    uint64_t rb = 0, pb = 0;
    std::memcpy(&rb, raw + i, kBpp);
    std::memcpy(&pb, prev + i, kBpp);
    const __m128i x = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(rb)), zero);
    const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(pb)), zero);
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
    const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
    const __m128i pbv = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
    const __m128i s = _mm_add_epi16(bc, ac);
    const __m128i pc = _mm_max_epi16(s, _mm_sub_epi16(zero, s));
    // a where pa <= pb and pa <= pc; else b where pb <= pc; else c.
    const __m128i use_a = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(pa, pbv), _mm_cmpgt_epi16(pa, pc)),
                                           _mm_set1_epi16(-1));
    const __m128i use_b = _mm_andnot_si128(_mm_cmpgt_epi16(pbv, pc), _mm_set1_epi16(-1));
    const __m128i bc_pick = _mm_or_si128(_mm_and_si128(use_b, b), _mm_andnot_si128(use_b, c));
    const __m128i pred = _mm_or_si128(_mm_and_si128(use_a, a), _mm_andnot_si128(use_a, bc_pick));
    const __m128i out = _mm_and_si128(_mm_add_epi16(x, pred), _mm_set1_epi16(0xFF));
    const uint64_t packed = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(out, zero)));
    std::memcpy(cur + i, &packed, kBpp);
    a = out;
    c = b;
  }
}

// Undoes the filter of one row: `raw` after its filter byte, into `cur`, with the row above
// already unfiltered in `prev` (zeros for the first row). False for an unknown filter. The
// left samples are carried in locals a pixel at a time: read back from `cur`, each would
// wait for the store just made.
template <int kBpp>
bool unfilter(uint8_t filter, const uint8_t* raw, const uint8_t* prev, uint8_t* cur, size_t n) {
  uint8_t a[kBpp] = {}, c[kBpp] = {};
  switch (filter) {
    case 0:
      std::memcpy(cur, raw, n);
      return true;
    case 1:
      for (size_t i = 0; i < n; i += kBpp) {
        for (int k = 0; k < kBpp; ++k) cur[i + k] = a[k] = static_cast<uint8_t>(raw[i + k] + a[k]);
      }
      return true;
    case 2:
      for (size_t i = 0; i < n; ++i) cur[i] = static_cast<uint8_t>(raw[i] + prev[i]);
      return true;
    case 3:
      for (size_t i = 0; i < n; i += kBpp) {
        for (int k = 0; k < kBpp; ++k) {
          cur[i + k] = a[k] = static_cast<uint8_t>(raw[i + k] + ((a[k] + prev[i + k]) >> 1));
        }
      }
      return true;
    case 4:
      if (kBpp >= 3) {
        paeth_row_simd<kBpp>(raw, prev, cur, n);
        return true;
      }
      for (size_t i = 0; i < n; i += kBpp) {
        for (int k = 0; k < kBpp; ++k) {
          const uint8_t b = prev[i + k];
          cur[i + k] = a[k] = static_cast<uint8_t>(raw[i + k] + paeth(a[k], b, c[k]));
          c[k] = b;
        }
      }
      return true;
    default:
      return false;
  }
}

// A tRNS colour key: the one grey level or RGB colour, at the file's depth, that is clear.
struct ColourKey {
  bool on = false;
  uint16_t v[3] = {0, 0, 0};
};

// One unfiltered row of `w` pixels (kBpp bytes each: grey, RGB or RGBA of 8 or 16 bits) as
// ARGB. 16-bit samples are rounded as Qt rounds them, so that both roads give one picture.
template <int kBpp>
void widen(const uint8_t* cur, uint32_t* out, size_t w, const ColourKey& key) {
  constexpr bool kWide = kBpp == 2 || kBpp == 6 || kBpp == 8;
  constexpr int kChannels = kWide ? kBpp / 2 : kBpp;
  auto raw = [cur](size_t x, int k) -> uint32_t {
    if (!kWide) return cur[x * kBpp + k];
    return (uint32_t{cur[x * kBpp + 2 * k]} << 8) | cur[x * kBpp + 2 * k + 1];
  };
  auto sample = [&raw](size_t x, int k) -> uint32_t {
    const uint32_t v = raw(x, k);
    return kWide ? (v - (v >> 8) + 128) >> 8 : v;
  };
  for (size_t x = 0; x < w; ++x) {
    if (kChannels == 1) {
      out[x] = 0xFF000000u | sample(x, 0) * 0x010101u;
    } else {
      const uint32_t alpha = kChannels == 4 ? sample(x, 3) : 0xFFu;
      out[x] = (alpha << 24) | (sample(x, 0) << 16) | (sample(x, 1) << 8) | sample(x, 2);
    }
  }
  if (kChannels == 4 || !key.on) return;
  for (size_t x = 0; x < w; ++x) {
    bool clear = raw(x, 0) == key.v[0];
    if (kChannels == 3) clear = clear && raw(x, 1) == key.v[1] && raw(x, 2) == key.v[2];
    if (clear) out[x] &= 0x00FFFFFFu;
  }
}

// Rows unfiltered one after the other from a source of filtered rows.
template <int kBpp>
class Unfilterer {
 public:
  Unfilterer(size_t w, const ColourKey& key)
      : w_(w), n_(w * kBpp), key_(key), rows_(new (std::nothrow) uint8_t[2 * n_]) {
    if (rows_) std::memset(rows_.get(), 0, 2 * n_);
    prev_ = rows_.get();
    cur_ = prev_ + n_;
  }
  bool ok() const { return rows_ != nullptr; }
  // `line` is a filtered row: its filter byte, then n bytes.
  bool row(const uint8_t* line, uint32_t* out) {
    if (!unfilter<kBpp>(line[0], line + 1, prev_, cur_, n_)) return false;
    widen<kBpp>(cur_, out, w_, key_);
    std::swap(prev_, cur_);
    return true;
  }

 private:
  size_t w_, n_;
  ColourKey key_;
  std::unique_ptr<uint8_t[]> rows_;
  uint8_t* prev_;
  uint8_t* cur_;
};

template <int kBpp>
bool unfilter_all(const uint8_t* raw, uint32_t* out, size_t w, size_t h, const ColourKey& key) {
  Unfilterer<kBpp> u(w, key);
  if (!u.ok()) return false;
  for (size_t y = 0; y < h; ++y) {
    // Row y of the picture ends before raw row y + 1 begins, wherever the raw rows lie.
    if (!u.row(raw + y * (1 + w * kBpp), out + y * w)) return false;
  }
  return true;
}

struct IdatChunk {
  size_t at;  // where its data starts
  uint32_t len;
};

// Inflates the IDAT chunks in place, one row at a time, and unfilters each row.
template <int kBpp>
bool inflate_rows(const std::string& bytes, const std::vector<IdatChunk>& chunks, uint32_t* out,
                  size_t w, size_t h, const ColourKey& key) {
  Unfilterer<kBpp> u(w, key);
  const size_t line = 1 + w * kBpp;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[line]);
  if (!u.ok() || !buffer) return false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  size_t chunk = 0;
  for (size_t y = 0; y < h; ++y) {
    z.next_out = buffer.get();
    z.avail_out = static_cast<uInt>(line);
    while (z.avail_out > 0) {
      if (z.avail_in == 0) {
        if (chunk == chunks.size()) return false;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + chunks[chunk].at));
        z.avail_in = chunks[chunk].len;
        ++chunk;
      }
      const int r = inflate(&z, Z_NO_FLUSH);
      if (r == Z_STREAM_END && z.avail_out > 0) return false;
      if (r != Z_OK && r != Z_STREAM_END && !(r == Z_BUF_ERROR && z.avail_in == 0)) return false;
    }
    if (!u.row(buffer.get(), out + y * w)) return false;
  }
  return true;
}

// The picture, or null when the file is not of the common kind (or not exactly sound): the
// caller then decodes it with libspng.
std::shared_ptr<DecodedImage> decode_common_png(const std::string& bytes) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  if (size < 33 || be32(bytes, 8) != 13 || std::memcmp(b + 12, "IHDR", 4) != 0) return nullptr;
  if (libdeflate_crc32(0, b + 12, 17) != be32(bytes, 29)) return nullptr;
  const uint32_t w = be32(bytes, 16), h = be32(bytes, 20);
  const int depth = b[24], color = b[25];
  if ((depth != 8 && depth != 16) || (color != 0 && color != 2 && color != 6) || b[26] != 0 ||
      b[27] != 0 || b[28] != 0 || !size_acceptable(w, h)) {
    return nullptr;
  }
  const int bpp = (color == 0 ? 1 : color == 2 ? 3 : 4) * (depth / 8);

  // The IDAT chunks, consecutive, each with a sound CRC; no chunk that changes the colours.
  std::vector<IdatChunk> chunks;
  ColourKey key;
  size_t at = 33, idat_bytes = 0;
  while (true) {
    if (at + 12 > size) return nullptr;
    const uint32_t len = be32(bytes, at);
    if (len > 0x7FFFFFFFu || len > size - at - 12) return nullptr;
    const uint8_t* type = b + at + 4;
    if (std::memcmp(type, "IDAT", 4) == 0) {
      if (libdeflate_crc32(0, type, 4 + size_t{len}) != be32(bytes, at + 8 + len)) return nullptr;
      chunks.push_back({at + 8, len});
      idat_bytes += len;
    } else if (!chunks.empty()) {
      break;
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      // A colour key, for greyscale and RGB only, within the depth, and given once.
      const uint32_t want = color == 0 ? 2 : color == 2 ? 6 : 0;
      if (want == 0 || len != want || key.on) return nullptr;
      key.on = true;
      for (uint32_t k = 0; k < len / 2; ++k) {
        key.v[k] = static_cast<uint16_t>((b[at + 8 + 2 * k] << 8) | b[at + 9 + 2 * k]);
        if (depth == 8 && key.v[k] > 255) return nullptr;
      }
    } else if (std::memcmp(type, "IEND", 4) == 0 ||
               ((type[0] & 0x20) == 0 && (std::memcmp(type, "PLTE", 4) != 0 || color == 0))) {
      return nullptr;  // no image data, or a critical chunk of its own
    }
    at += 12 + size_t{len};
  }

  const size_t n = size_t{w} * h;
  // RGBA's filtered rows are a byte a row longer than the picture: room for them at its end.
  const size_t alloc = n * 4 + size_t{h} + 64;
  void* memory = picture_alloc(alloc);
  if (memory == nullptr) return nullptr;
  std::shared_ptr<void> storage(memory, [](void* p) { picture_free(p); });
  uint32_t* out = static_cast<uint32_t*>(memory);
  bool ok = false;
  if (depth == 16) {
    ok = bpp == 2   ? inflate_rows<2>(bytes, chunks, out, w, h, key)
         : bpp == 6 ? inflate_rows<6>(bytes, chunks, out, w, h, key)
                    : inflate_rows<8>(bytes, chunks, out, w, h, key);
  } else {
    std::unique_ptr<uint8_t[]> stream(new (std::nothrow) uint8_t[idat_bytes + 1]);
    if (!stream) return nullptr;
    size_t filled = 0;
    for (const IdatChunk& c : chunks) {
      std::memcpy(stream.get() + filled, b + c.at, c.len);
      filled += c.len;
    }
    const size_t raw_size = size_t{h} * (1 + size_t{w} * bpp);
    uint8_t* base = static_cast<uint8_t*>(memory);
    uint8_t* raw = bpp == 4 ? base : base + n * 4 - raw_size;
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
    if (!d || libdeflate_zlib_decompress(d.get(), stream.get(), idat_bytes, raw, raw_size,
                                         nullptr) != LIBDEFLATE_SUCCESS) {
      return nullptr;
    }
    stream.reset();
    ok = bpp == 1   ? unfilter_all<1>(raw, out, w, h, key)
         : bpp == 3 ? unfilter_all<3>(raw, out, w, h, key)
                    : unfilter_all<4>(raw, out, w, h, key);
  }
  if (!ok) return nullptr;
  return std::make_shared<DecodedImage>(static_cast<int>(w), static_cast<int>(h), out,
                                        static_cast<ptrdiff_t>(w), std::move(storage));
}

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Adam7: where each pass starts and how far apart its columns are.
constexpr int kPassStartX[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int kPassStepX[7] = {8, 8, 4, 4, 2, 2, 1};

// Decodes a PNG straight into its final ARGB pixels: the 8-bit kinds into the picture's own
// memory (narrow samples at its end, widened forward in place), 16-bit ones a row at a time,
// so that no second picture-sized buffer ever exists.
DecodeResult decode_png(const std::string& bytes) {
  if (std::shared_ptr<DecodedImage> common = decode_common_png(bytes)) {
    DecodeResult r;
    r.status = Gdiplus::Ok;
    r.image = std::move(common);
    return r;
  }
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
  if (!ctx) return failure(Gdiplus::OutOfMemory, ERROR_NOT_ENOUGH_MEMORY);
  spng_ctx* c = ctx.get();
  // Like libpng: damage in a critical chunk is fatal, an ancillary one is dropped.
  spng_set_crc_action(c, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
  spng_set_image_limits(c, kMaxSide, kMaxSide);
  // Text and other ancillary chunks are not kept; bound what they may cost to skip.
  spng_set_chunk_limits(c, size_t{1} << 26, size_t{1} << 26);
  if (spng_set_png_buffer(c, bytes.data(), bytes.size()) != 0) {
    return failure(Gdiplus::InvalidParameter);
  }
  spng_ihdr ihdr{};
  if (spng_get_ihdr(c, &ihdr) != 0) return failure(Gdiplus::InvalidParameter);
  if (!size_acceptable(ihdr.width, ihdr.height)) {
    return failure(Gdiplus::ValueOverflow, ERROR_NOT_SUPPORTED);
  }
  const int w = static_cast<int>(ihdr.width), h = static_cast<int>(ihdr.height);
  spng_trns trns{};
  const bool has_trns = spng_get_trns(c, &trns) == 0;
  std::shared_ptr<DecodedImage> image = argb_picture(w, h);
  if (!image) return failure(Gdiplus::OutOfMemory, ERROR_NOT_ENOUGH_MEMORY);
  uint32_t* out = image->rows();
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  uint8_t* base = reinterpret_cast<uint8_t*>(out);

  if (ihdr.bit_depth == 16) {
    if (spng_decode_image(c, nullptr, 0, SPNG_FMT_RGBA16, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0) {
      return failure(Gdiplus::InvalidParameter);
    }
    std::unique_ptr<uint16_t[]> line(new (std::nothrow) uint16_t[static_cast<size_t>(w) * 4]);
    if (!line) return failure(Gdiplus::OutOfMemory, ERROR_NOT_ENOUGH_MEMORY);
    // Rounded as Qt rounds 16-bit samples, so that both roads give the same pixels.
    auto narrow = [](uint32_t v) { return (v - (v >> 8) + 128) >> 8; };
    int err = 0;
    while (true) {
      spng_row_info info{};
      err = spng_get_row_info(c, &info);
      if (err != 0) break;
      err = spng_decode_row(c, line.get(), static_cast<size_t>(w) * 8);
      if (err != 0 && err != SPNG_EOI) break;
      const int pass = ihdr.interlace_method != 0 ? info.pass : 6;
      uint32_t* row = out + static_cast<size_t>(info.row_num) * w;
      for (int x = kPassStartX[pass]; x < w; x += kPassStepX[pass]) {
        const uint16_t* s = line.get() + static_cast<size_t>(x) * 4;
        row[x] = (narrow(s[3]) << 24) | (narrow(s[0]) << 16) | (narrow(s[1]) << 8) | narrow(s[2]);
      }
      if (err == SPNG_EOI) break;
    }
    if (err != SPNG_EOI) return failure(Gdiplus::InvalidParameter);
  } else if ((ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && ihdr.bit_depth == 8 && !has_trns) ||
             (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR && !has_trns)) {
    const bool grey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE;
    const size_t size = n * (grey ? 1 : 3);
    uint8_t* in = base + n * 4 - size;
    if (spng_decode_image(c, in, size, grey ? SPNG_FMT_G8 : SPNG_FMT_RGB8, 0) != 0) {
      return failure(Gdiplus::InvalidParameter);
    }
    // Pixel i is written over bytes 4i .. 4i+3, never past the samples of pixel i, which
    // start at 4n - size + i * (size / n): each sample is read before its place is reused.
    if (grey) {
      for (size_t i = 0; i < n; ++i) out[i] = 0xFF000000u | in[i] * 0x010101u;
    } else {
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = in + i * 3;
        out[i] = 0xFF000000u | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      }
    }
  } else {
    if (spng_decode_image(c, base, n * 4, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
      return failure(Gdiplus::InvalidParameter);
    }
    for (size_t i = 0; i < n; ++i) {
      const uint32_t v = out[i];  // bytes R, G, B, A: 0xAABBGGRR
      out[i] = (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
    }
  }
  // The image may be complete before its last chunk's CRC has been read; a damaged one is
  // refused, as libpng refuses it. A file that simply ends after the image data still loads.
  if (spng_decode_chunks(c) == SPNG_ECHUNK_CRC) return failure(Gdiplus::InvalidParameter);
  DecodeResult r;
  r.status = Gdiplus::Ok;
  r.image = std::move(image);
  return r;
}

}  // namespace

Gdiplus::Status screen_header(const std::string& head, uint64_t file_size, int64_t* area) {
  if (area != nullptr) *area = -1;
  if (head.empty()) return Gdiplus::UnknownImageFormat;
  if (is_pam(head)) return screen_pam(head, file_size, area);
  if (is_png(head)) return judge_size("png", head, file_size, area, nullptr, nullptr);
  const QtReaders* qt = qt_readers();
  if (qt == nullptr) return Gdiplus::UnknownImageFormat;
  return qt->screen(head.data(), head.size(), file_size, area);
}

DecodeResult decode(std::string file_bytes) {
  if (file_bytes.empty()) return failure(Gdiplus::UnknownImageFormat);
  if (is_pam(file_bytes)) return decode_pam(file_bytes);
  if (is_png(file_bytes)) {
    const Status judged = judge_size("png", file_bytes, file_bytes.size(), nullptr, nullptr, nullptr);
    if (judged != Gdiplus::Ok) {
      return failure(judged, judged == Gdiplus::ValueOverflow ? ERROR_NOT_SUPPORTED : 0);
    }
    return decode_png(file_bytes);
  }
  const QtReaders* qt = qt_readers();
  if (qt == nullptr) return failure(Gdiplus::UnknownImageFormat);
  QtPicture picture;
  DWORD error = 0;
  const Status status = qt->decode(file_bytes.data(), file_bytes.size(), &error, &picture);
  if (status != Gdiplus::Ok) return failure(status, error);
  std::shared_ptr<void> storage(picture.holder, picture.release);
  DecodeResult r;
  r.status = Gdiplus::Ok;
  r.image = std::make_shared<DecodedImage>(picture.width, picture.height, picture.rows,
                                           picture.stride, std::move(storage));
  return r;
}

}  // namespace plx::image
