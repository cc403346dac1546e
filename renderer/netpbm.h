// Netpbm's binary forms, written by hand: a text header and the samples, 8 bits each, top
// row first.
#pragma once

#include <string>

#include "picture.h"

namespace render {

enum class NetpbmForm {
  kPgm,  // P5, one grey sample a pixel; the picture must be grey
  kPpm,  // P6, red, green, blue
  kPam,  // P7: GRAYSCALE for a grey picture, RGB otherwise
};

// The whole file's bytes.
std::string EncodeNetpbm(const Picture& picture, NetpbmForm form);

}  // namespace render
