// Frames in, packets out: one encoder, or several encoding chunks of the video side by side.
// The calls follow avcodec's send and receive.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "codec_choice.h"

namespace video {

class FrameEncoder {
 public:
  virtual ~FrameEncoder() = default;
  // Takes the next frame (pts its number in the encoder's time base); null: there are no
  // more. The frame is referenced, not copied: its buffers must not change afterwards.
  // 0 or an FFmpeg error.
  virtual int Send(const AVFrame* frame) = 0;
  // The next packet in decoding order, times in the encoder's time base: 0; AVERROR(EAGAIN)
  // while the next one is not ready and frames may still come; AVERROR_EOF after the last
  // one; or an FFmpeg error.
  virtual int Receive(AVPacket* packet) = 0;
};

// One avcodec encoder.
class DirectEncoder : public FrameEncoder {
 public:
  explicit DirectEncoder(EncoderPtr encoder) : encoder_(std::move(encoder)) {}
  int Send(const AVFrame* frame) override { return avcodec_send_frame(encoder_.get(), frame); }
  int Receive(AVPacket* packet) override { return avcodec_receive_packet(encoder_.get(), packet); }

 private:
  EncoderPtr encoder_;
};

}  // namespace video
