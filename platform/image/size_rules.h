// The size rules that every reader is held to, from a file's own header fields: the
// bound on a picture's area, the least bytes a file of a declared size can have. Shared by
// the image layer and its module of Qt readers, so both judge a file alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "win32/gdiplus.h"

namespace plx::image {

uint32_t be32(std::string_view b, size_t at);
uint32_t le16(std::string_view b, size_t at);
uint32_t le32(std::string_view b, size_t at);

// Whether a declared size fits the bound (see decode.h).
bool size_acceptable(int64_t width, int64_t height);

// The size that a reader reports once it has looked at the file: false when it cannot say
// (yet). Readers report some damaged sizes as negative, and then allocate their magnitude.
using ReaderSize = bool (*)(void* reader, int64_t* width, int64_t* height);

// Ok when the picture that `head` declares (by its own fields, or as `reader_size` reports
// it; null for none) is within the bound and the file is long enough to hold it; the failure
// otherwise. Ok too when no size can be found yet. `format` is a reader's lower-case name
// ("png", "bmp", "jpeg", ...). *area, when given, receives the area, INT64_MAX beyond the
// bound, or -1 when no size is known.
Gdiplus::Status judge_size(std::string_view format, std::string_view head, uint64_t file_size,
                           int64_t* area, ReaderSize reader_size, void* reader);

}  // namespace plx::image
