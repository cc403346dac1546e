#include "image/png_encode.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image/crew.h"
#include "image/deflate_join.h"
#include "image/memory.h"
#include "image/png_rows.h"
#include "image/thread_slot.h"

namespace plx::image {

namespace {

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

libdeflate_compressor* compressor(int level);

// Buffers kept per thread from one picture to the next: fresh pages for a few megabytes cost
// as much as compressing them. Larger ones are given back after each picture.
class Scratch {
 public:
  // `whole`: the buffer is written through, so it is a picture's block; otherwise (the
  // file, whose bound is far above what a stereogram packs into) plain memory, whose pages
  // cost only where written.
  explicit Scratch(bool whole) : whole_(whole) {}
  uint8_t* get(size_t n) {
    if (n > capacity_) {
      bytes_.reset();
      bytes_.reset(static_cast<uint8_t*>(whole_ ? picture_alloc(n) : std::malloc(n)));
      if (!bytes_) throw std::bad_alloc();
      capacity_ = n;
    }
    return bytes_.get();
  }
  void trim() {
    if (capacity_ > kKept) {
      bytes_.reset();
      capacity_ = 0;
    }
  }

 private:
  static constexpr size_t kKept = size_t{32} << 20;
  struct Free {
    void operator()(uint8_t* p) const { picture_free(p); }
  };
  bool whole_;
  std::unique_ptr<uint8_t, Free> bytes_;
  size_t capacity_ = 0;
};

// What a thread keeps from one picture to the next: a compressor of each level used
// (making one costs more than compressing a small picture: its tables are megabytes, fresh
// pages every time), the rows, the file, and their one-bit forms.
struct EncoderState {
  Compressor kept[13];
  Scratch rows{true};
  Scratch file{false};
  Scratch bits{true};
  Scratch bits_file{false};
};

EncoderState* encoder_state() {
  static ThreadSlot<EncoderState> slot;  // made before any use
  return slot.get();
}

// Null when the compressor cannot be had.
libdeflate_compressor* compressor(int level) {
  EncoderState* state = encoder_state();
  if (state == nullptr || level < 0 || level > 12) return nullptr;
  if (!state->kept[level]) state->kept[level].reset(libdeflate_alloc_compressor(level));
  return state->kept[level].get();
}

void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// The rows the deflate level is judged from: all of a short picture's, else eight bands of
// eight spread from its top to its bottom (first rows of each band).
constexpr size_t kSampleBands = 8, kSampleBandRows = 8;
size_t sample_band_first(size_t rows, size_t band) {
  return (rows - kSampleBandRows) * band / (kSampleBands - 1);
}

// The deflate level, judged from a sample of rows: stored blocks when the rows do not
// compress (a match search over noise costs a hundred times the copy and saves nothing);
// the fastest level when it comes within a few percent of a thorough one; else a thorough
// one, so that the file stays near what zlib's default level would make.
int level_for_sample(const std::vector<uint8_t>& sample) {
  libdeflate_compressor* fast = compressor(1);
  if (fast == nullptr) return 1;
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(fast, sample.size()));
  const size_t quick =
      libdeflate_deflate_compress(fast, sample.data(), sample.size(), out.data(), out.size());
  if (quick == 0 || quick * 100 >= sample.size() * 97) return 0;
  libdeflate_compressor* thorough = compressor(6);
  if (thorough == nullptr) return 1;
  const size_t better =
      libdeflate_deflate_compress(thorough, sample.data(), sample.size(), out.data(), out.size());
  return better != 0 && quick * 100 > better * 105 ? 6 : 1;
}

int choose_level(const uint8_t* raw, size_t line, size_t rows) {
  std::vector<uint8_t> sample;
  if (rows <= kSampleBands * kSampleBandRows) {
    sample.assign(raw, raw + line * rows);
  } else {
    sample.reserve(line * kSampleBands * kSampleBandRows);
    for (size_t band = 0; band < kSampleBands; ++band) {
      const size_t first = sample_band_first(rows, band);
      sample.insert(sample.end(), raw + first * line, raw + (first + kSampleBandRows) * line);
    }
  }
  return level_for_sample(sample);
}

// ---- The file ------------------------------------------------------------------------------

// Scanlines ready for the deflate stage, and the IHDR fields that describe them.
struct Scanlines {
  const uint8_t* raw;
  size_t line;  // bytes a row, its filter byte included
  size_t rows;
  PngKind kind;
  int depth;  // bits a sample
};

// Signature, IHDR, then the IDAT chunk's head: the file's first bytes.
constexpr size_t kHead = 8 + 25;
constexpr size_t kIdatHead = 8;
// The IDAT chunk's CRC and the IEND chunk.
constexpr size_t kTail = 4 + 12;

void write_head(const BitmapObject& b, PngKind kind, int depth, uint8_t* p) {
  std::memcpy(p, "\x89PNG\r\n\x1a\n", 8);
  put32(p + 8, 13);
  std::memcpy(p + 12, "IHDR", 4);
  put32(p + 16, static_cast<uint32_t>(b.width()));
  put32(p + 20, static_cast<uint32_t>(b.height()));
  p[24] = static_cast<uint8_t>(depth);
  p[25] = static_cast<uint8_t>(kind);
  p[26] = p[27] = p[28] = 0;  // deflate, adaptive filter method, no interlace
  put32(p + 29, static_cast<uint32_t>(libdeflate_crc32(0, p + 12, 17)));
}

// The file from write_head's bytes at `p` and the zlib stream of `packed` bytes after
// them: the IDAT chunk closed, the IEND chunk. False for a stream too long for a chunk.
bool close_file(uint8_t* p, size_t packed, PngFile* file) {
  // A PNG chunk holds less than 2^31 bytes; no picture within the size bound comes near.
  if (packed == 0 || packed > 0x7FFFFFFFu) return false;
  uint8_t* idat = p + kHead;
  put32(idat, static_cast<uint32_t>(packed));
  std::memcpy(idat + 4, "IDAT", 4);
  put32(idat + 8 + packed, static_cast<uint32_t>(libdeflate_crc32(0, idat + 4, 4 + packed)));
  uint8_t* end = idat + 12 + packed;
  put32(end, 0);
  std::memcpy(end + 4, "IEND", 4);
  put32(end + 8, static_cast<uint32_t>(libdeflate_crc32(0, end + 4, 4)));
  file->bytes = p;
  file->size = static_cast<size_t>(end + 12 - p);
  return true;
}

// The whole PNG file of the scanlines, in `into`'s memory.
bool deflate_file(const BitmapObject& b, const Scanlines& s, Scratch* into, PngFile* file) {
  libdeflate_compressor* c = compressor(choose_level(s.raw, s.line, s.rows));
  if (c == nullptr) return false;
  const size_t bound = libdeflate_zlib_compress_bound(c, s.line * s.rows);
  // IDAT's data is written in place: it goes straight into the file.
  uint8_t* p = into->get(kHead + kIdatHead + bound + kTail);
  write_head(b, s.kind, s.depth, p);
  const size_t packed =
      libdeflate_zlib_compress(c, s.raw, s.line * s.rows, p + kHead + kIdatHead, bound);
  return close_file(p, packed, file);
}

// Black-and-white greyscale rows as the smaller of the 8-bit file and the 1-bit one. The
// 1-bit file is made first, and the 8-bit one only when it could be smaller: deflate packs
// at most 1032 bytes into one, so the 8-bit file has at least a 1032th of its rows' bytes.
bool encode_black_and_white(const BitmapObject& b, const Scanlines& grey, EncoderState* state,
                            PngFile* file) {
  Scanlines bits = grey;
  bits.depth = 1;
  bits.line = 1 + (grey.line - 1 + 7) / 8;
  uint8_t* packed = state->bits.get(bits.line * bits.rows);
  pack_bits(grey.raw, grey.line, grey.rows, packed, bits.line);
  bits.raw = packed;
  if (!deflate_file(b, bits, &state->bits_file, file)) return false;
  if (file->size <= grey.line * grey.rows / 1032) return true;
  PngFile eight;
  if (!deflate_file(b, grey, &state->file, &eight)) return false;
  if (eight.size < file->size) *file = eight;
  return true;
}

// The whole picture on this thread.
bool encode_here(const BitmapObject& b, EncoderState* state, PngFile* file, PngKind* kind_out) {
  const size_t rows = static_cast<size_t>(b.height());
  PngKind kind = PngKind::Grey;
  size_t line = scanline_bytes(kind, b.width());
  uint8_t* raw = state->rows.get(line * rows);
  if (!grey_scanlines(b, 0, b.height(), raw)) {
    kind = all_opaque(b) ? PngKind::Rgb : PngKind::Rgba;
    line = scanline_bytes(kind, b.width());
    raw = state->rows.get(line * rows);
    colour_scanlines(b, kind, 0, b.height(), raw);
  }
  if (kind_out != nullptr) *kind_out = kind;
  const Scanlines scanlines{raw, line, rows, kind, 8};
  if (kind == PngKind::Grey && black_and_white(raw, line, rows)) {
    return encode_black_and_white(b, scanlines, state, file);
  }
  return deflate_file(b, scanlines, &state->file, file);
}

// ---- A large picture on several threads ----------------------------------------------------
//
// The rows are cut into bands, each packed and deflated on its own by whichever thread is
// free, into its own place in the file; the streams are then joined (deflate_join.h). A band
// starts with no history, which costs a stereogram next to nothing: its rows refer back into
// themselves (it repeats along each row), hardly ever into the rows above. The level is
// judged from the same sample as on one thread, by one of the threads, while the others
// deflate the bands at the fastest level: that is the level a stereogram is judged to need,
// so the bands are deflated again only for other pictures.

// Bands of at least this many bytes of scanlines, and about this many each where there are
// more than threads: a thread that falls behind then holds up less of the picture.
constexpr size_t kMinBandBytes = size_t{64} << 10;
constexpr size_t kBandBytes = size_t{256} << 10;
// A thread for each this many bytes of scanlines at most: starting one (its stack, its
// compressor's fresh pages, while the others fault in theirs) costs about as much as
// deflating a few hundred KiB, so more threads than that make the picture slower.
constexpr size_t kThreadBytes = size_t{512} << 10;

// The level that the bands are deflated at before the sample has been judged.
constexpr int kFirstLevel = 1;

// What the bands of one try came to.
struct Bands {
  std::vector<DeflatePiece> pieces;
  std::atomic<bool> not_grey{false};  // a band held a pixel that is not opaque grey
  std::atomic<bool> not_bw{false};    // a band held a grey other than black and white
  std::atomic<bool> failed{false};    // a band could not be deflated (memory)
};

// The sample's level for scanlines of `kind`, packed from the bitmap itself; -1 when a
// greyscale sample meets a pixel that is not grey.
int sample_level(const BitmapObject& b, PngKind kind) {
  const size_t rows = static_cast<size_t>(b.height());
  const size_t line = scanline_bytes(kind, b.width());
  const bool all = rows <= kSampleBands * kSampleBandRows;
  const size_t bands = all ? 1 : kSampleBands;
  const size_t band_rows = all ? rows : kSampleBandRows;
  std::vector<uint8_t> sample(line * band_rows * bands);
  for (size_t band = 0; band < bands; ++band) {
    const int first = all ? 0 : static_cast<int>(sample_band_first(rows, band));
    uint8_t* o = sample.data() + band * band_rows * line;
    const int end = first + static_cast<int>(band_rows);
    if (kind == PngKind::Grey) {
      if (!grey_scanlines(b, first, end, o)) return -1;
    } else {
      colour_scanlines(b, kind, first, end, o);
    }
  }
  return level_for_sample(sample);
}

// Where the bands lie: band i is rows [first_row[i], first_row[i + 1]) of the picture, its
// scanlines at `rows` + line * first_row[i], and its stream is made at `stream` +
// slot_at[i], with room up to slot_at[i + 1] less what joining it may add.
struct BandPlan {
  PngKind kind;
  size_t line;
  std::vector<int> first_row;
  std::vector<size_t> slot_at;
  uint8_t* rows;
  uint8_t* stream;
};

// Deflates every band at `level` on up to `threads` threads, the caller among them, packing
// its scanlines first when `pack` is set; the sample's level is judged meanwhile when
// `judged` is given.
void deflate_bands(const BitmapObject& b, const BandPlan& plan, int level, bool pack, int threads,
                   Bands* out, int* judged) {
  const size_t n = plan.first_row.size() - 1;
  auto band = [&](size_t i) {
    try {
      libdeflate_compressor* c = compressor(level);
      if (c == nullptr) {
        out->failed = true;
        return;
      }
      const int first = plan.first_row[i], end = plan.first_row[i + 1];
      const size_t rows = static_cast<size_t>(end - first);
      const size_t bytes = plan.line * rows;
      uint8_t* raw = plan.rows + plan.line * static_cast<size_t>(first);
      if (pack && plan.kind == PngKind::Grey) {
        if (out->not_grey || !grey_scanlines(b, first, end, raw)) {
          out->not_grey = true;
          return;
        }
        if (!out->not_bw && !black_and_white(raw, plan.line, rows)) out->not_bw = true;
      } else if (pack) {
        colour_scanlines(b, plan.kind, first, end, raw);
      }
      DeflatePiece& piece = out->pieces[i];
      piece.bytes = plan.stream + plan.slot_at[i];
      const size_t room = plan.slot_at[i + 1] - plan.slot_at[i] - kJoinedPieceExtra;
      piece.size = libdeflate_deflate_compress(c, raw, bytes, piece.bytes, room);
      piece.input = bytes;
      piece.adler = static_cast<uint32_t>(libdeflate_adler32(1, raw, bytes));
      if (piece.size == 0 || !find_deflate_ends(piece.bytes, piece.size, &piece.ends))
        out->failed = true;
    } catch (const std::bad_alloc&) {
      out->failed = true;
    }
  };
  // The sample's level is the first task, taken by the first thread free, while the caller
  // is still starting the others.
  const size_t judging = judged != nullptr ? 1 : 0;
  Crew crew(n + judging, threads - 1, [&](size_t i) {
    if (i < judging) {
      try {
        *judged = sample_level(b, plan.kind);
      } catch (const std::bad_alloc&) {
        out->failed = true;
      }
    } else {
      band(i - judging);
    }
  });
  crew.finish();
}

// The file made on several threads: false for a picture left to encode_here (black and
// white, too small to share out, or a band that could not be deflated).
bool encode_threaded(const BitmapObject& b, int threads, EncoderState* state, PngFile* file,
                     PngKind* kind_out) {
  BandPlan plan;
  plan.kind = PngKind::Grey;
  for (;;) {
    plan.line = scanline_bytes(plan.kind, b.width());
    const size_t total = plan.line * static_cast<size_t>(b.height());
    const int used = static_cast<int>(
        std::min(static_cast<size_t>(threads), std::max<size_t>(1, total / kThreadBytes)));
    size_t n = std::max(static_cast<size_t>(used), total / kBandBytes);
    n = std::min({n, total / kMinBandBytes, static_cast<size_t>(b.height())});
    if (used < 2 || n < 2) return false;
    plan.first_row.resize(n + 1);
    plan.slot_at.resize(n + 1);
    plan.slot_at[0] = 2;  // the zlib header
    for (size_t i = 0; i <= n; ++i) {
      plan.first_row[i] = static_cast<int>(static_cast<size_t>(b.height()) * i / n);
      if (i == 0) continue;
      const size_t bytes =
          plan.line * static_cast<size_t>(plan.first_row[i] - plan.first_row[i - 1]);
      plan.slot_at[i] = plan.slot_at[i - 1] + libdeflate_deflate_compress_bound(nullptr, bytes) +
                        kJoinedPieceExtra;
    }
    plan.rows = state->rows.get(total);
    uint8_t* p = state->file.get(kHead + kIdatHead + plan.slot_at[n] + 4 + kTail);
    plan.stream = p + kHead + kIdatHead;

    Bands bands;
    bands.pieces.resize(n);
    int level = -1;
    deflate_bands(b, plan, kFirstLevel, true, used, &bands, &level);
    if (plan.kind == PngKind::Grey && bands.not_grey) {
      plan.kind = all_opaque(b) ? PngKind::Rgb : PngKind::Rgba;
      continue;
    }
    if (bands.failed || level < 0) return false;
    if (plan.kind == PngKind::Grey && !bands.not_bw) return false;
    if (level != kFirstLevel) {
      Bands again;
      again.pieces.resize(n);
      deflate_bands(b, plan, level, false, used, &again, nullptr);
      if (again.failed) return false;
      bands.pieces.swap(again.pieces);
    }
    write_head(b, plan.kind, 8, p);
    const size_t packed = join_deflate(bands.pieces.data(), n, level, plan.stream);
    if (!close_file(p, packed, file)) return false;
    if (kind_out != nullptr) *kind_out = plan.kind;
    return true;
  }
}

}  // namespace

bool encode_png(const BitmapObject& b, PngFile* file, PngKind* kind_out, int threads) {
  try {
    EncoderState* state = encoder_state();
    if (state == nullptr) return false;
    state->rows.trim();
    state->file.trim();
    state->bits.trim();
    state->bits_file.trim();
    if (threads > 1 && encode_threaded(b, threads, state, file, kind_out)) return true;
    return encode_here(b, state, file, kind_out);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace plx::image
