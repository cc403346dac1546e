// Each container's codec and the settings it is opened with, shared by the writer's one
// encoder and by the encoders of its chunks, which must all make the same stream.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "video.h"

namespace video {

struct Format {
  const char* name;  // as the renderer's user names it
  const char* muxer;
  const char* encoder;
  bool takesAudio;
  int maxQuality;  // of the crf scale; 0: none
  int defaultQuality;
};

Format FormatOf(Container container);

// The encoder's pixel format for `settings`.
AVPixelFormat PixelFormatOf(const WriterSettings& settings);

struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using EncoderPtr = std::unique_ptr<AVCodecContext, CodecFree>;

// An open encoder of settings' container for `settings` with `threads` threads (0: the
// codec's choice), its headers global (`globalHeader`, for muxers that keep them out of
// the packets). Null with *reason; *error is the FFmpeg error (0 when there is none).
EncoderPtr OpenEncoder(const WriterSettings& settings, bool globalHeader, int threads,
                       std::string* reason, int* error);

}  // namespace video
