// Raw deflate streams made apart, each from one piece of an input, joined into the zlib
// stream of the whole input, as pigz joins its pieces: each stream but the last loses the
// flag that ends the stream on its last block and, where it does not end on a byte
// boundary, is followed by the header of an empty stored block, which takes the bits up to
// one. No piece refers back into another, so none needs the one before it to decode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/deflate_ends.h"

namespace plx::image {

struct DeflatePiece {
  uint8_t* bytes = nullptr;  // a whole raw deflate stream, edited in place when joined
  size_t size = 0;
  DeflateEnds ends;    // found by find_deflate_ends
  uint32_t adler = 1;  // the Adler-32 of the input bytes the stream packs
  size_t input = 0;    // how many input bytes it packs
};

// The most bytes that joining a piece adds beyond its own, and the zlib wrapper's bytes.
constexpr size_t kJoinedPieceExtra = 5;
constexpr size_t kZlibWrapperBytes = 6;

// Writes the zlib stream of the `n` pieces (n >= 1) in order from `out` on, its header
// naming `level` (libdeflate's levels) and its checksum theirs combined; returns its size.
// `out` may lie in the same memory below the pieces, so long as the bytes of piece i start
// at least 2 + the sum over the pieces before it of (size + kJoinedPieceExtra) bytes after
// `out`: each is then moved down before what is written overtakes it.
size_t join_deflate(DeflatePiece* pieces, size_t n, int level, uint8_t* out);

}  // namespace plx::image
