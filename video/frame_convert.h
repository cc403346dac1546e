// A decoded picture of any pixel format into the reader's frame: 0xAARRGGBB, top row
// first. Grey formats go through the exact loops of pixels.h, packed 32-bit RGB is copied,
// the rest goes through libswscale with the source's colour matrix and range; planar YUV
// whose colour planes are all neutral (a grey picture, as depth videos are) through a
// table of the scaler's own colours, the same pixels at a small part of its cost.
#pragma once

#include <array>
#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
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
  bool Grey(const AVFrame* decoded, Frame* out, std::string* reason);
  // 0 or an FFmpeg error.
  static int ScaleInto(SwsContext* scaler, const AVFrame* decoded, uint32_t* argb);
  static int MakeGreyTable(AVPixelFormat format, int matrix, bool fullRange,
                           std::array<uint32_t, 256>* table);
  static SwsContext* OpenScaler(AVPixelFormat format, int width, int height, int matrix,
                                bool fullRange);
  SwsContext* scaler_ = nullptr;  // for frames of this format and size
  int scalerFormat_ = -1;
  int scalerWidth_ = 0;
  int scalerHeight_ = 0;
  std::array<uint32_t, 256> greyTable_{};  // for grey frames of this format, matrix and range
  AVPixelFormat greyFormat_ = AV_PIX_FMT_NONE;
  int greyMatrix_ = -1;
  bool greyFull_ = false;
};

}  // namespace video
