// Netpbm pictures, read by hand: PBM, PGM and PPM in their plain (text) and raw (binary)
// forms (P1 to P6) and PAM (P7), at any maxval from 1 to 65535, every sample narrowed to 8
// bits by the rule of samples.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "image/decode.h"

namespace plx::image {

// Whether the bytes start as a Netpbm file does: "P1" to "P7" and a separator.
bool is_netpbm(std::string_view b);

// screen_header (decode.h) for a Netpbm head.
Gdiplus::Status screen_netpbm(std::string_view head, uint64_t file_size, int64_t* area);

// The size that a Netpbm head declares; false when the head ends before the header does,
// or the header is malformed.
bool netpbm_size(std::string_view head, int64_t* width, int64_t* height);

// decode (decode.h) for a whole Netpbm file. A file whose samples end before the header's
// size is filled is InvalidParameter, as is a text sample that is not a number; a sample
// above maxval is taken as maxval. Only the first picture of a file holding several is read.
DecodeResult decode_netpbm(const std::string& b);

}  // namespace plx::image
