// A decoded picture of any pixel format into the reader's frame: 0xAARRGGBB, top row
// first. Grey formats go through the exact loops of pixels.h, packed 32-bit RGB is copied,
// the rest goes through libswscale with the source's colour matrix and range.
#pragma once

#include <string>

extern "C" {
#include <libavutil/frame.h>
struct SwsContext;
}

#include "video.h"

namespace video {

class FrameConverter {
 public:
  FrameConverter() = default;
  ~FrameConverter();
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // Fills *out with `decoded`. False with *reason ("not enough memory", or a pixel format
  // that cannot be converted).
  bool Convert(const AVFrame* decoded, Frame* out, std::string* reason);

 private:
  bool Scale(const AVFrame* decoded, Frame* out, std::string* reason);
  static SwsContext* OpenScaler(const AVFrame* decoded);
  SwsContext* scaler_ = nullptr;  // for frames of this format and size
  int scalerFormat_ = -1;
  int scalerWidth_ = 0;
  int scalerHeight_ = 0;
};

}  // namespace video
