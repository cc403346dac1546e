// Where a raw deflate stream's blocks end, found by walking its codes without writing what
// they stand for. Independent deflate streams are joined into one (compressed in parallel,
// pigz-style) by clearing the first stream's final-block flag and going on after its last
// code, which only a walk of the stream can place to the bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plx::image {

struct DeflateEnds {
  size_t final_block_bit = 0;  // the stream's bit that flags its last block (its first bit)
  size_t end_bit = 0;          // the first bit after the last block's end code
};

// The ends of the deflate stream (RFC 1951, no zlib wrapper) of `size` bytes at `data`,
// bits counted from the first byte's lowest. False when the bytes are no whole stream that
// ends in its last byte: a bad code, a block cut short, or bytes after the stream. Back
// references are not checked against what precedes them.
bool find_deflate_ends(const uint8_t* data, size_t size, DeflateEnds* ends);

}  // namespace plx::image
