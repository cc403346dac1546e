#include "image/decode.h"

#include <emmintrin.h>
#include <libdeflate.h>
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "image/crew.h"
#include "image/memory.h"
#include "image/needs.h"
#include "image/netpbm.h"
#include "image/qt_readers.h"
#include "image/samples.h"
#include "image/size_rules.h"
#include "win32/error.h"

namespace plx::image {

using Gdiplus::Status;

std::shared_ptr<DecodedImage> argb_picture(int width, int height) {
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  void* memory = picture_alloc(bytes);
  if (memory == nullptr) return nullptr;
  try {
    std::shared_ptr<void> storage(memory, [](void* p) { picture_free(p); });
    return std::make_shared<DecodedImage>(width, height, static_cast<uint32_t*>(memory), width,
                                          std::move(storage));
  } catch (const std::bad_alloc&) {
    return nullptr;  // the deleter has already released the memory
  }
}

DecodeResult decode_failure(Status status, DWORD error) {
  DecodeResult r;
  r.status = status;
  r.error = error;
  return r;
}

DecodeResult decoded(std::shared_ptr<DecodedImage> image) {
  DecodeResult r;
  r.status = Gdiplus::Ok;
  r.image = std::move(image);
  return r;
}

namespace {

DecodeResult out_of_memory() {
  return decode_failure(Gdiplus::OutOfMemory, ERROR_NOT_ENOUGH_MEMORY);
}

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

bool is_png(std::string_view b) {
  return b.size() >= 8 && b.compare(0, 8, kPngSignature, 8) == 0;
}

// The signatures of the formats left to Qt's readers (BMP, GIF, JPEG): anything else is
// no picture they are let read, and is refused without asking them.
bool for_qt(std::string_view b) {
  return b.compare(0, 2, "BM") == 0 || b.compare(0, 6, "GIF87a") == 0 ||
         b.compare(0, 6, "GIF89a") == 0 || b.compare(0, 2, "\xFF\xD8") == 0;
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
// else, and any file whose chunks are not exactly as expected, goes to libspng, which then
// also gives the verdict on a damaged file.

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
    const __m128i use_a = _mm_andnot_si128(
        _mm_or_si128(_mm_cmpgt_epi16(pa, pbv), _mm_cmpgt_epi16(pa, pc)), _mm_set1_epi16(-1));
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

// Undoes the filter of one row: `raw` after its filter byte, into `cur` (which may be `raw`
// itself: each sample is read before its place is written), with the row above already
// unfiltered in `prev` (zeros for the first row). False for an unknown filter. The left
// samples are carried in locals a pixel at a time: read back from `cur`, each would wait
// for the store just made.
template <int kBpp>
bool unfilter(uint8_t filter, const uint8_t* raw, const uint8_t* prev, uint8_t* cur, size_t n) {
  uint8_t a[kBpp] = {}, c[kBpp] = {};
  switch (filter) {
    case 0:
      if (cur != raw) std::memcpy(cur, raw, n);  // in place, nothing to undo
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
// ARGB, 16-bit samples narrowed by the rule that every container follows (samples.h).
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
    return kWide ? narrow16(v) : v;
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

// What unfiltering a picture's rows came to.
enum class Rows { Done, Damaged, NoMemory };

// Pixels widened on each thread at least: a thread costs about as much to start as widening
// half a million pixels into fresh pages.
constexpr size_t kWidenPixels = size_t{1} << 19;

template <int kBpp>
Rows unfilter_all(const uint8_t* raw, uint32_t* out, size_t w, size_t h, const ColourKey& key) {
  Unfilterer<kBpp> u(w, key);
  if (!u.ok()) return Rows::NoMemory;
  for (size_t y = 0; y < h; ++y) {
    // Row y of the picture ends before raw row y + 1 begins, wherever the raw rows lie.
    if (!u.row(raw + y * (1 + w * kBpp), out + y * w)) return Rows::Damaged;
  }
  return Rows::Done;
}

// The same, on up to `threads` threads, for raw rows that lie after the picture's first
// rows in the same memory (greyscale and RGB, whose rows are narrower than their ARGB).
// The rows are unfiltered in place first, in order, since a row's filter may refer to the
// one above. The rows whose ARGB lies wholly before the first raw row are then widened in
// bands on the threads; the rest in order on this one, each from a copy of its raw row,
// which its ARGB may overwrite (a colour key is judged after the row is written).
template <int kBpp>
Rows unfilter_all_threaded(uint8_t* raw, uint32_t* out, size_t w, size_t h, const ColourKey& key,
                           int threads) {
  const size_t n = w * kBpp, line = 1 + n;
  // The row above the first (zeros), then the copy of each row widened in place.
  std::unique_ptr<uint8_t[]> rows(new (std::nothrow) uint8_t[2 * n]());
  if (!rows) return Rows::NoMemory;
  for (size_t y = 0; y < h; ++y) {
    uint8_t* row = raw + y * line;
    const uint8_t* prev = y == 0 ? rows.get() : row - line + 1;
    if (!unfilter<kBpp>(row[0], row + 1, prev, row + 1, n)) return Rows::Damaged;
  }
  const size_t before = static_cast<size_t>(raw - reinterpret_cast<uint8_t*>(out));
  const size_t free_rows = std::min(h, before / (4 * w));
  const size_t parts = std::min<size_t>(static_cast<size_t>(std::max(threads, 1)),
                                        std::max<size_t>(1, free_rows * w / kWidenPixels));
  Crew crew(parts, static_cast<int>(parts) - 1, [&](size_t i) {
    for (size_t y = free_rows * i / parts; y < free_rows * (i + 1) / parts; ++y)
      widen<kBpp>(raw + y * line + 1, out + y * w, w, key);
  });
  crew.finish();
  uint8_t* copy = rows.get() + n;
  for (size_t y = free_rows; y < h; ++y) {
    std::memcpy(copy, raw + y * line + 1, n);
    widen<kBpp>(copy, out + y * w, w, key);
  }
  return Rows::Done;
}

// The zlib stream of a PNG, a piece at a time: the data of each IDAT chunk of a run of
// them (already found sound), or the whole stream once it is joined in one place.
class StreamPieces {
 public:
  // The run of chunks whose headers start at `first` and end before `end`.
  StreamPieces(const std::string& bytes, size_t first, size_t end)
      : b_(reinterpret_cast<const uint8_t*>(bytes.data())), bytes_(&bytes), at_(first), end_(end) {}
  // One piece of `size` bytes at `data`.
  StreamPieces(const uint8_t* data, size_t size) : b_(data), at_(0), end_(size), whole_(true) {}
  bool next(const uint8_t** data, size_t* size) {
    if (at_ >= end_) return false;
    if (whole_) {
      *data = b_ + at_;
      *size = end_ - at_;
      at_ = end_;
      return true;
    }
    const size_t len = be32(*bytes_, at_);
    *data = b_ + at_ + 8;
    *size = len;
    at_ += 12 + len;
    return true;
  }

 private:
  const uint8_t* b_;
  const std::string* bytes_ = nullptr;
  size_t at_, end_;
  bool whole_ = false;
};

// Inflates the zlib stream, one row at a time, and unfilters each row. The stream may go
// on past the last row, and its checksum is not judged: a picture whose rows are all there
// is whole, as libspng takes it.
template <int kBpp>
Rows inflate_rows(StreamPieces pieces, uint32_t* out, size_t w, size_t h, const ColourKey& key) {
  Unfilterer<kBpp> u(w, key);
  const size_t line = 1 + w * kBpp;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[line]);
  if (!u.ok() || !buffer) return Rows::NoMemory;
  z_stream z{};
  const int init = inflateInit(&z);
  if (init != Z_OK) return init == Z_MEM_ERROR ? Rows::NoMemory : Rows::Damaged;
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  const uint8_t* piece = nullptr;
  size_t left = 0;  // bytes of the current piece not yet given to zlib
  for (size_t y = 0; y < h; ++y) {
    z.next_out = buffer.get();
    z.avail_out = static_cast<uInt>(line);
    while (z.avail_out > 0) {
      if (z.avail_in == 0) {
        while (left == 0) {
          if (!pieces.next(&piece, &left)) return Rows::Damaged;
        }
        const size_t give = std::min<size_t>(left, size_t{1} << 30);
        z.next_in = const_cast<Bytef*>(piece);
        z.avail_in = static_cast<uInt>(give);
        piece += give;
        left -= give;
      }
      const int r = inflate(&z, Z_NO_FLUSH);
      if (r == Z_MEM_ERROR) return Rows::NoMemory;
      // A row filled is whole, whatever zlib met after it (a wrong checksum, after the last).
      if (z.avail_out == 0) break;
      if (r != Z_OK && !(r == Z_BUF_ERROR && z.avail_in == 0)) return Rows::Damaged;
    }
    if (!u.row(buffer.get(), out + y * w)) return Rows::Damaged;
  }
  return Rows::Done;
}

bool is_type(const uint8_t* type, const char* name) {
  return std::memcmp(type, name, 4) == 0;
}

// The chunks after the image data, which the road does not otherwise read: true when they
// are fit to be passed over: the end chunk, if there, with a sound CRC, and no other
// critical chunk. A file may end without them (the picture is whole).
bool sound_after_image(const std::string& bytes, size_t at) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
  while (at + 12 <= bytes.size()) {
    const uint32_t len = be32(bytes, at);
    if (len > bytes.size() - at - 12) return true;  // cut in metadata after the picture
    const uint8_t* type = b + at + 4;
    if (is_type(type, "IEND")) {
      return len == 0 && libdeflate_crc32(0, type, 4) == be32(bytes, at + 8);
    }
    if ((type[0] & 0x20) == 0) return false;
    at += 12 + size_t{len};
  }
  return true;
}

// Moves the data of every IDAT chunk of the run [first, end) down to follow the data before
// it, so that the zlib stream lies whole after the first chunk's header, in the file's own
// memory (a copy of it would cost as much as the file). The chunk headers between are gone
// afterwards. Returns where the stream starts.
uint8_t* join_chunks(std::string* bytes, size_t first, size_t end) {
  uint8_t* b = reinterpret_cast<uint8_t*>(bytes->data());
  uint8_t* joined = b + first + 8;
  size_t filled = 0;
  for (size_t at = first; at < end;) {
    const size_t len = be32(*bytes, at);
    std::memmove(joined + filled, b + at + 8, len);
    filled += len;
    at += 12 + len;
  }
  return joined;
}

// The verdict of the road by hand in *result, and true; false, with the bytes untouched,
// when the file is not of the common kind or not exactly sound: libspng decodes it then.
bool decode_common_png(std::string& bytes, DecodeResult* result, int threads) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  if (size < 33 || be32(bytes, 8) != 13 || std::memcmp(b + 12, "IHDR", 4) != 0) return false;
  if (libdeflate_crc32(0, b + 12, 17) != be32(bytes, 29)) return false;
  const uint32_t w = be32(bytes, 16), h = be32(bytes, 20);
  const int depth = b[24], color = b[25];
  if ((depth != 8 && depth != 16) || (color != 0 && color != 2 && color != 6) || b[26] != 0 ||
      b[27] != 0 || b[28] != 0 || !size_acceptable(w, h)) {
    return false;
  }
  const int bpp = (color == 0 ? 1 : color == 2 ? 3 : 4) * (depth / 8);

  // The IDAT chunks, consecutive, each with a sound CRC; no chunk that changes the colours.
  ColourKey key;
  size_t at = 33, idat_bytes = 0, first_idat = 0;
  bool in_idat = false;
  while (true) {
    if (at + 12 > size) return false;
    const uint32_t len = be32(bytes, at);
    if (len > 0x7FFFFFFFu || len > size - at - 12) return false;
    const uint8_t* type = b + at + 4;
    if (is_type(type, "IDAT")) {
      if (libdeflate_crc32(0, type, 4 + size_t{len}) != be32(bytes, at + 8 + len)) return false;
      if (!in_idat) first_idat = at;
      in_idat = true;
      idat_bytes += len;
    } else if (in_idat) {
      break;
    } else if (is_type(type, "tRNS")) {
      // A colour key, for greyscale and RGB only, within the depth, and given once.
      const uint32_t want = color == 0 ? 2 : color == 2 ? 6 : 0;
      if (want == 0 || len != want || key.on) return false;
      key.on = true;
      for (uint32_t k = 0; k < len / 2; ++k) {
        key.v[k] = static_cast<uint16_t>((b[at + 8 + 2 * k] << 8) | b[at + 9 + 2 * k]);
        if (depth == 8 && key.v[k] > 255) return false;
      }
    } else if (is_type(type, "IEND") ||
               ((type[0] & 0x20) == 0 && (!is_type(type, "PLTE") || color == 0))) {
      return false;  // no image data, or a critical chunk of its own
    }
    at += 12 + size_t{len};
  }
  if (!sound_after_image(bytes, at)) return false;

  const size_t n = size_t{w} * h;
  // RGBA's filtered rows are a byte a row longer than the picture: room for them at its end.
  const size_t alloc = n * 4 + size_t{h} + 64;
  void* memory = picture_alloc(alloc);
  if (memory == nullptr) {
    *result = out_of_memory();
    return true;
  }
  std::shared_ptr<void> storage(memory, [](void* p) { picture_free(p); });
  uint32_t* out = static_cast<uint32_t*>(memory);
  Rows rows = Rows::Damaged;
  if (depth == 16) {
    const StreamPieces pieces(bytes, first_idat, at);
    rows = bpp == 2   ? inflate_rows<2>(pieces, out, w, h, key)
           : bpp == 6 ? inflate_rows<6>(pieces, out, w, h, key)
                      : inflate_rows<8>(pieces, out, w, h, key);
  } else {
    // From here the file's bytes are the road's own: a failure is the verdict.
    const uint8_t* stream = join_chunks(&bytes, first_idat, at);
    const size_t raw_size = size_t{h} * (1 + size_t{w} * bpp);
    uint8_t* base = static_cast<uint8_t*>(memory);
    uint8_t* raw = bpp == 4 ? base : base + n * 4 - raw_size;
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
    if (!d) {
      *result = out_of_memory();
      return true;
    }
    const libdeflate_result inflated =
        libdeflate_zlib_decompress(d.get(), stream, idat_bytes, raw, raw_size, nullptr);
    d.reset();
    if (inflated == LIBDEFLATE_SUCCESS && threads > 1 && bpp != 4) {
      rows = bpp == 1 ? unfilter_all_threaded<1>(raw, out, w, h, key, threads)
                      : unfilter_all_threaded<3>(raw, out, w, h, key, threads);
    } else if (inflated == LIBDEFLATE_SUCCESS) {
      rows = bpp == 1   ? unfilter_all<1>(raw, out, w, h, key)
             : bpp == 3 ? unfilter_all<3>(raw, out, w, h, key)
                        : unfilter_all<4>(raw, out, w, h, key);
    } else {
      // libdeflate wants the stream exactly (its checksum, nothing after it); zlib reads
      // the rows and stops, as libspng would.
      const StreamPieces pieces(stream, idat_bytes);
      rows = bpp == 1   ? inflate_rows<1>(pieces, out, w, h, key)
             : bpp == 3 ? inflate_rows<3>(pieces, out, w, h, key)
                        : inflate_rows<4>(pieces, out, w, h, key);
    }
  }
  if (rows == Rows::NoMemory) {
    *result = out_of_memory();
  } else if (rows == Rows::Damaged) {
    *result = decode_failure(Gdiplus::InvalidParameter);
  } else {
    try {
      *result =
          decoded(std::make_shared<DecodedImage>(static_cast<int>(w), static_cast<int>(h), out,
                                                 static_cast<ptrdiff_t>(w), std::move(storage)));
    } catch (const std::bad_alloc&) {
      *result = out_of_memory();
    }
  }
  return true;
}

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Adam7: where each pass starts and how far apart its columns are.
constexpr int kPassStartX[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int kPassStepX[7] = {8, 8, 4, 4, 2, 2, 1};

// libspng reads every ancillary chunk it knows and keeps what it finds, inflating text and
// colour profiles: memory no picture needs. Only the colour key (tRNS) changes the pixels,
// so every other ancillary chunk is renamed to a private kind, with its CRC made to match
// (a damaged one would have been dropped all the same), and libspng passes over it
// without keeping it.
void hide_metadata(std::string* bytes) {
  uint8_t* b = reinterpret_cast<uint8_t*>(bytes->data());
  const size_t size = bytes->size();
  size_t at = 8;
  while (at + 12 <= size) {
    const uint32_t len = be32(*bytes, at);
    if (len > size - at - 12) return;
    uint8_t* type = b + at + 4;
    if (is_type(type, "IEND")) return;
    if ((type[0] & 0x20) != 0 && !is_type(type, "tRNS")) {
      std::memcpy(type, "plXd", 4);
      const uint32_t crc = static_cast<uint32_t>(libdeflate_crc32(0, type, 4 + size_t{len}));
      uint8_t* c = type + 4 + len;
      c[0] = static_cast<uint8_t>(crc >> 24);
      c[1] = static_cast<uint8_t>(crc >> 16);
      c[2] = static_cast<uint8_t>(crc >> 8);
      c[3] = static_cast<uint8_t>(crc);
    }
    at += 12 + size_t{len};
  }
}

// libspng's memory, and zlib's under it, through calls that note a failure: libspng reports
// zlib's memory running out as a damaged stream.
thread_local bool t_spng_starved = false;

void* spng_malloc(size_t size) {
  void* p = std::malloc(size);
  if (p == nullptr) t_spng_starved = true;
  return p;
}
void* spng_realloc(void* old, size_t size) {
  void* p = std::realloc(old, size);
  if (p == nullptr && size != 0) t_spng_starved = true;
  return p;
}
void* spng_calloc(size_t count, size_t size) {
  void* p = std::calloc(count, size);
  if (p == nullptr) t_spng_starved = true;
  return p;
}
void spng_free(void* p) {
  std::free(p);
}

// libspng's failure as a result: its memory running out, or damage.
DecodeResult spng_failure(int err) {
  return err == SPNG_EMEM || t_spng_starved ? out_of_memory()
                                            : decode_failure(Gdiplus::InvalidParameter);
}

// Whether the file ends inside an IDAT chunk: its picture data is cut short then, even
// when the zlib stream happens to be whole (the chunk's CRC, or the stream's checksum, is
// what is missing).
bool ends_inside_image_data(const std::string& bytes) {
  size_t at = 8;
  while (at + 8 <= bytes.size()) {
    const size_t end = at + 12 + size_t{be32(bytes, at)};
    if (end > bytes.size()) return bytes.compare(at + 4, 4, "IDAT") == 0;
    at = end;
  }
  return false;
}

// Decodes a PNG straight into its final ARGB pixels: the 8-bit kinds into the picture's own
// memory (narrow samples at its end, widened forward in place), 16-bit ones a row at a time,
// so that no second picture-sized buffer ever exists.
DecodeResult decode_png(std::string& bytes, int threads) {
  if (ends_inside_image_data(bytes)) return decode_failure(Gdiplus::InvalidParameter);
  DecodeResult common;
  if (decode_common_png(bytes, &common, threads)) return common;
  hide_metadata(&bytes);
  t_spng_starved = false;
  spng_alloc alloc{spng_malloc, spng_realloc, spng_calloc, spng_free};
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new2(&alloc, 0));
  if (!ctx) return out_of_memory();
  spng_ctx* c = ctx.get();
  // Like libpng: damage in a critical chunk is fatal, an ancillary one is dropped.
  spng_set_crc_action(c, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
  spng_set_image_limits(c, kMaxSide, kMaxSide);
  // Metadata is hidden from it (hide_metadata); bound what any chunk left may cost.
  spng_set_chunk_limits(c, size_t{1} << 26, size_t{1} << 26);
  int err = spng_set_png_buffer(c, bytes.data(), bytes.size());
  if (err != 0) return spng_failure(err);
  spng_ihdr ihdr{};
  err = spng_get_ihdr(c, &ihdr);
  if (err != 0) return spng_failure(err);
  if (!size_acceptable(ihdr.width, ihdr.height)) {
    return decode_failure(Gdiplus::ValueOverflow, ERROR_NOT_SUPPORTED);
  }
  const int w = static_cast<int>(ihdr.width), h = static_cast<int>(ihdr.height);
  spng_trns trns{};
  const bool has_trns = spng_get_trns(c, &trns) == 0;
  std::shared_ptr<DecodedImage> image = argb_picture(w, h);
  if (!image) return out_of_memory();
  uint32_t* out = image->rows();
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  uint8_t* base = reinterpret_cast<uint8_t*>(out);

  if (ihdr.bit_depth == 16) {
    err = spng_decode_image(c, nullptr, 0, SPNG_FMT_RGBA16,
                            SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
    if (err != 0) return spng_failure(err);
    std::unique_ptr<uint16_t[]> line(new (std::nothrow) uint16_t[static_cast<size_t>(w) * 4]);
    if (!line) return out_of_memory();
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
        row[x] = (narrow16(s[3]) << 24) | (narrow16(s[0]) << 16) | (narrow16(s[1]) << 8) |
                 narrow16(s[2]);
      }
      if (err == SPNG_EOI) break;
    }
    if (err != SPNG_EOI) return spng_failure(err);
  } else if ((ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && ihdr.bit_depth == 8 && !has_trns) ||
             (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR && !has_trns)) {
    const bool grey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE;
    const size_t size = n * (grey ? 1 : 3);
    uint8_t* in = base + n * 4 - size;
    err = spng_decode_image(c, in, size, grey ? SPNG_FMT_G8 : SPNG_FMT_RGB8, 0);
    if (err != 0) return spng_failure(err);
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
    err = spng_decode_image(c, base, n * 4, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    if (err != 0) return spng_failure(err);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t v = out[i];  // bytes R, G, B, A: 0xAABBGGRR
      out[i] = (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
    }
  }
  // The image may be complete before its last chunk's CRC has been read; a damaged one is
  // refused, as libpng refuses it. A file that simply ends after the image data still loads.
  err = spng_decode_chunks(c);
  if (err == SPNG_EMEM || t_spng_starved) return out_of_memory();
  if (err == SPNG_ECHUNK_CRC) return decode_failure(Gdiplus::InvalidParameter);
  return decoded(std::move(image));
}

// Qt's readers are not safe against memory running out inside them: an allocation that
// fails there may leave a lock of theirs held, and every later read waits on it for ever.
// So they are entered only when the memory they will take can be had: what the decode is
// bound to take beyond its fixed part (needs.h), or, to look at a head, that fixed part.
// It is given back at once, for the readers to take.
bool room_for_qt(size_t bytes) {
  void* room = std::malloc(bytes);
  std::free(room);
  return room != nullptr;
}

bool room_to_decode(std::string_view bytes) {
  int w = 0, h = 0;
  const uint64_t bound = decode_bound(bytes, &w, &h);
  return bound <= SIZE_MAX && room_for_qt(static_cast<size_t>(bound - kDecodeFixedBytes));
}

DecodeResult decode_qt(const std::string& bytes) {
  if (!for_qt(bytes)) return decode_failure(Gdiplus::UnknownImageFormat);
  if (!room_to_decode(bytes)) return out_of_memory();
  const QtReaders* qt = qt_readers();
  if (qt == nullptr) return decode_failure(Gdiplus::UnknownImageFormat);
  QtPicture picture;
  DWORD error = 0;
  const Status status = qt->decode(bytes.data(), bytes.size(), &error, &picture);
  if (status != Gdiplus::Ok) return decode_failure(status, error);
  // Released by the deleter also when the control block cannot be had.
  std::shared_ptr<void> storage(picture.holder, picture.release);
  return decoded(std::make_shared<DecodedImage>(picture.width, picture.height, picture.rows,
                                                picture.stride, std::move(storage)));
}

DecodeResult decode_any(std::string& bytes, int threads) {
  if (bytes.empty()) return decode_failure(Gdiplus::UnknownImageFormat);
  if (is_netpbm(bytes)) return decode_netpbm(bytes);
  if (is_png(bytes)) {
    const Status judged = judge_size("png", bytes, bytes.size(), nullptr, nullptr, nullptr);
    if (judged != Gdiplus::Ok) {
      return decode_failure(judged, judged == Gdiplus::ValueOverflow ? ERROR_NOT_SUPPORTED : 0);
    }
    return decode_png(bytes, threads);
  }
  return decode_qt(bytes);
}

}  // namespace

Gdiplus::Status screen_header(std::string_view head, uint64_t file_size, int64_t* area) {
  if (area != nullptr) *area = -1;
  if (head.empty()) return Gdiplus::UnknownImageFormat;
  if (is_netpbm(head)) return screen_netpbm(head, file_size, area);
  if (is_png(head)) {
    // A head too short for the header of a longer file says nothing yet.
    if (head.size() < 33 && head.size() < file_size) return Gdiplus::Ok;
    return judge_size("png", head, file_size, area, nullptr, nullptr);
  }
  if (!for_qt(head)) return Gdiplus::UnknownImageFormat;
  if (!room_for_qt(kDecodeFixedBytes)) return Gdiplus::OutOfMemory;
  const QtReaders* qt = qt_readers();
  if (qt == nullptr) return Gdiplus::UnknownImageFormat;
  return qt->screen(head.data(), head.size(), file_size, area);
}

DecodeResult decode(std::string file_bytes, int threads) {
  try {
    return decode_any(file_bytes, threads);
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
}

}  // namespace plx::image
