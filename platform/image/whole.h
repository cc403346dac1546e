// Whether a file that Qt's readers will decode holds all the picture data its header
// declares. Those readers give a picture for a file cut short (a BMP's missing rows, a
// GIF's missing codes, a JPEG filled out with grey), so a file read while it is still being
// written, or cut off in a transfer, would load as a picture; it is damage instead.
#pragma once

#include <string_view>

namespace plx::image {

// False when the picture data ends before the header says it should: a BMP whose run-length
// data stops before its end (a BMP shorter than its rows stored as they are is refused by
// the size rules, size_rules.h, from its header); a GIF whose first frame's codes
// stop before they cover the frame, or whose data is not closed; a JPEG that ends before
// its end-of-image marker. True otherwise, also for damage of other kinds, which
// the reader judges. `format` is the reader's name for the format ("bmp", "gif", "jpeg").
bool holds_whole_picture(std::string_view format, std::string_view bytes);

}  // namespace plx::image
