// Raw deflate streams walked to their last bit and joined into one zlib stream, as the PNG
// writer joins the streams of bands deflated on several threads; zlib inflates the result.
#include "image/deflate_join.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "image/deflate_ends.h"

namespace image_test {
namespace {

using plx::image::DeflateEnds;
using plx::image::DeflatePiece;

// The raw deflate stream (no zlib wrapper) that zlib makes of `in` at `level` with
// `strategy`.
std::string raw_deflate(const std::string& in, int level, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy), Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(in.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// What zlib inflates the zlib stream to; its checksum is judged. False when it refuses it.
bool inflate_zlib(const std::string& stream, size_t expect, std::string* out) {
  out->assign(expect + 1, '\0');
  uLongf n = static_cast<uLongf>(out->size());
  const int r =
      uncompress(reinterpret_cast<Bytef*>(out->data()), &n,
                 reinterpret_cast<const Bytef*>(stream.data()), static_cast<uLong>(stream.size()));
  out->resize(n);
  return r == Z_OK;
}

// Bytes of several kinds: each makes zlib write other blocks (stored for noise, fixed
// codes for short runs, dynamic ones with long matches) and end at other bits.
std::string sample_bytes(int kind, size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    switch (kind) {
      case 0:  // noise
        s[i] = static_cast<char>(gen());
        break;
      case 1:  // rows that repeat themselves along, as a stereogram's do
        s[i] = i % 509 < 83 ? static_cast<char>(gen()) : s[i - 83];
        break;
      case 2:  // text-like: few symbols, short matches
        s[i] = static_cast<char>("etaoin shrdlu"[gen() % 13]);
        break;
      default:  // one byte over and over
        s[i] = 'z';
    }
  }
  return s;
}

struct Pieces {
  std::vector<std::string> streams;
  std::vector<DeflatePiece> pieces;
};

// `whole` cut into `count` pieces, each deflated on its own and walked.
Pieces deflate_pieces(const std::string& whole, size_t count, int level, int strategy) {
  Pieces p;
  p.streams.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t first = whole.size() * i / count, end = whole.size() * (i + 1) / count;
    const std::string part = whole.substr(first, end - first);
    p.streams.push_back(raw_deflate(part, level, strategy));
    DeflatePiece piece;
    piece.bytes = reinterpret_cast<uint8_t*>(p.streams.back().data());
    piece.size = p.streams.back().size();
    piece.input = part.size();
    piece.adler = static_cast<uint32_t>(
        adler32(1, reinterpret_cast<const Bytef*>(part.data()), static_cast<uInt>(part.size())));
    EXPECT_TRUE(plx::image::find_deflate_ends(piece.bytes, piece.size, &piece.ends))
        << "level " << level << " strategy " << strategy << " piece " << i;
    p.pieces.push_back(piece);
  }
  return p;
}

// Every kind of block, pieces from one byte to many blocks long, joined: zlib inflates the
// joined stream to the whole input. The pieces end at every place in a byte, so that the
// empty stored block that realigns the next piece is written in each of its forms.
TEST(DeflateJoin, JoinedPiecesInflateToTheWhole) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE};
  std::set<size_t> ends_in_byte;
  for (int kind = 0; kind < 4; ++kind) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{7}, size_t{3000}, size_t{200000}}) {
      const std::string whole = sample_bytes(kind, size, static_cast<unsigned>(size + kind));
      for (int level : {0, 1, 6, 9}) {
        for (int strategy : strategies) {
          for (size_t count : {size_t{1}, size_t{2}, size_t{5}}) {
            Pieces p = deflate_pieces(whole, count, level, strategy);
            for (const DeflatePiece& piece : p.pieces) {
              EXPECT_EQ((piece.ends.end_bit + 7) / 8, piece.size);
              ends_in_byte.insert(piece.ends.end_bit % 8);
            }
            size_t bound = 6;
            for (const DeflatePiece& piece : p.pieces)
              bound += piece.size + plx::image::kJoinedPieceExtra;
            std::string joined(bound, '\0');
            const size_t n = plx::image::join_deflate(p.pieces.data(), p.pieces.size(), level,
                                                      reinterpret_cast<uint8_t*>(joined.data()));
            ASSERT_LE(n, bound);
            joined.resize(n);
            std::string back;
            ASSERT_TRUE(inflate_zlib(joined, whole.size(), &back))
                << "kind " << kind << " size " << size << " level " << level << " strategy "
                << strategy << " pieces " << count;
            EXPECT_EQ(back, whole);
          }
        }
      }
    }
  }
  EXPECT_EQ(ends_in_byte.size(), 8u);
}

// Joined in the memory the pieces were made in, each lying where the join's contract lets
// it, as the encoder lays them out: each is moved down before it is written over.
TEST(DeflateJoin, PiecesJoinedInTheirOwnMemory) {
  const std::string whole = sample_bytes(1, 100000, 4);
  Pieces p = deflate_pieces(whole, 7, 6, Z_DEFAULT_STRATEGY);
  std::string memory(2, '\0');
  std::vector<size_t> at;
  for (const std::string& s : p.streams) {
    at.push_back(memory.size());
    memory += s;
    memory.append(plx::image::kJoinedPieceExtra, '\x55');  // garbage the join must not read
  }
  for (size_t i = 0; i < p.pieces.size(); ++i)
    p.pieces[i].bytes = reinterpret_cast<uint8_t*>(memory.data()) + at[i];
  memory.append(4, '\0');
  const size_t n = plx::image::join_deflate(p.pieces.data(), p.pieces.size(), 6,
                                            reinterpret_cast<uint8_t*>(memory.data()));
  std::string back;
  ASSERT_TRUE(inflate_zlib(memory.substr(0, n), whole.size(), &back));
  EXPECT_EQ(back, whole);
}

// A walk that meets anything but one whole stream ending in its last byte says so, and
// reads no byte outside the stream (the sanitizers watch the reads of cut copies).
TEST(DeflateJoin, WalkRefusesWhatIsNoWholeStream) {
  for (int kind = 0; kind < 3; ++kind) {
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
      const std::string stream = raw_deflate(sample_bytes(kind, 5000, 9), 6, strategy);
      DeflateEnds ends;
      ASSERT_TRUE(plx::image::find_deflate_ends(reinterpret_cast<const uint8_t*>(stream.data()),
                                                stream.size(), &ends));
      for (size_t cut = 0; cut < stream.size(); ++cut) {
        std::vector<uint8_t> part(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut));
        EXPECT_FALSE(plx::image::find_deflate_ends(part.data(), part.size(), &ends))
            << "kind " << kind << " cut at " << cut;
      }
      std::vector<uint8_t> longer(stream.begin(), stream.end());
      longer.push_back(0);
      EXPECT_FALSE(plx::image::find_deflate_ends(longer.data(), longer.size(), &ends));
    }
  }
  const uint8_t reserved[] = {0x07, 0x00};  // final, block type 3
  const uint8_t bad_length[] = {0x01, 0x05, 0x00, 0xFA, 0xF0, 1, 2, 3, 4, 5};  // LEN ^ NLEN
  const uint8_t no_end_code[] = {0x05, 0xE0, 0x00};  // dynamic, code lengths all but cut
  DeflateEnds ends;
  EXPECT_FALSE(plx::image::find_deflate_ends(reserved, sizeof reserved, &ends));
  EXPECT_FALSE(plx::image::find_deflate_ends(bad_length, sizeof bad_length, &ends));
  EXPECT_FALSE(plx::image::find_deflate_ends(no_end_code, sizeof no_end_code, &ends));
  // Bytes of no stream at all: whatever the walk makes of them, it ends.
  std::mt19937 gen(1);
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> junk(1 + gen() % 64);
    for (uint8_t& b : junk) b = static_cast<uint8_t>(gen());
    plx::image::find_deflate_ends(junk.data(), junk.size(), &ends);
  }
}

}  // namespace
}  // namespace image_test
