// An FFmpeg output (AVIOContext) that writes into a Sink, seekable for the muxers that go
// back to fill in sizes and indexes (MP4's, Matroska's, APNG's frame count).
#pragma once

#include <memory>

extern "C" {
#include <libavformat/avio.h>
}

#include "video.h"

namespace video {

class SinkIo {
 public:
  // An output over `sink`, which must outlive it. Null when memory is short.
  static std::unique_ptr<SinkIo> Open(Sink* sink);
  ~SinkIo();
  SinkIo(const SinkIo&) = delete;
  SinkIo& operator=(const SinkIo&) = delete;

  AVIOContext* context() const { return context_; }
  // The first failure of the sink (AVERROR(errno)), 0 while there is none. A failed seek
  // counts too: muxers go on after one and would leave a broken file (MP4's box sizes
  // written in the wrong place) as if all were well.
  int error() const { return error_; }
  // From now on nothing reaches the sink: writes are dropped, seeks fail. For the trailer
  // of an output given up, which some muxers need to free what they hold.
  void Detach() { sink_ = nullptr; }

 private:
  SinkIo() = default;
  static int WriteToSink(void* opaque, uint8_t* data, int size);
  static int64_t SeekInSink(void* opaque, int64_t offset, int whence);
  int Failed(int err);

  Sink* sink_ = nullptr;
  AVIOContext* context_ = nullptr;
  int error_ = 0;
};

}  // namespace video
