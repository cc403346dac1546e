// What decoding a file will cost, from its head: the bound behind plx::ImageNeeds.
#pragma once

#include <cstdint>
#include <string_view>

#include "win32/gdiplus.h"

namespace plx::image {

struct DecodeNeeds {
  int width = 0;  // as declared; 0 when the head does not say
  int height = 0;
  uint64_t bytes = 0;  // the most the decode holds at once beyond the file's bytes
};

// The part of every bound that does not grow with the picture: the readers' tables and
// state, zlib's and libdeflate's, device buffers, the handle.
constexpr uint64_t kDecodeFixedBytes = uint64_t{1} << 20;

// The most a decode of a file that starts with `head` holds at once beyond the file's
// bytes, from the head's own fields alone (no reader is asked), with *width and *height
// the declared size (0 when the head does not say; the bound is then the most that any
// file of the format within the size bound may take). For a head that is not of a known
// format, the bound of a JPEG, the one format the readers know by no fixed signature.
uint64_t decode_bound(std::string_view head, int* width, int* height);

// Ok with *needs filled when a file of `file_size` bytes (UINT64_MAX: not known) that starts
// with `head` is worth decoding; otherwise the failure its decode would end in, judged as
// the file road judges a file from its head (screen_header, and the file size bound).
Gdiplus::Status decode_needs(std::string_view head, uint64_t file_size, DecodeNeeds* needs);

}  // namespace plx::image
