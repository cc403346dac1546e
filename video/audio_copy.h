// The audio of another video copied packet by packet (no re-encoding) into an output being
// muxed, a little at a time: before each video packet, the audio that starts before it, so
// that what waits in memory does not grow with the video's length.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "local_input.h"

namespace video {

class AudioCopy {
 public:
  ~AudioCopy();

  // Opens the best audio stream of the video at `path` and adds a stream for it to
  // `output` (before its header is written), when `output`'s format takes its codec.
  // Null when there is nothing to copy: with *warning when the audio is left out
  // ("audio left out: <containerName> does not take <codec>", "... has no audio"), or with
  // *reason when the file cannot be read (then the output should not be made).
  static std::unique_ptr<AudioCopy> Open(const std::string& path, AVFormatContext* output,
                                         const char* containerName, bool takesAudio,
                                         std::string* warning, std::string* reason);

  // Writes into the output the audio packets that start before `time` (in `base`); all
  // that are left when `time` is null. 0 or an FFmpeg error.
  int WriteBefore(const int64_t* time, AVRational base);

 private:
  AudioCopy() = default;
  // Reads the next audio packet into held_ (held_ready_); false at the end.
  int ReadNext();

  InputPtr input_;
  AVFormatContext* output_ = nullptr;
  int from_ = -1;  // the stream in the input
  AVStream* to_ = nullptr;
  AVRational base_{1, 1};  // of the input stream
  int64_t shift_ = 0;      // subtracted from every time, in base_: the input's start
  int64_t lastTime_ = 0;   // of the last packet, for a packet that has none
  AVPacket* held_ = nullptr;
  bool heldReady_ = false;
  bool ended_ = false;
};

}  // namespace video
