// Where an animation's pictures go: a video file or animated image, which takes its name
// only once its last frame is in, or a folder of numbered PNG files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "picture.h"
#include "video.h"

namespace render {

class FrameSink {
 public:
  // An unfinished video file is discarded: nothing of it is left.
  virtual ~FrameSink() = default;
  // Writes the next frame; every frame has the first one's size. False with *reason.
  virtual bool Write(const Picture& picture, std::string* reason) = 0;
  // Ends the output and puts it in place. False with *reason.
  virtual bool Finish(std::string* reason) = 0;
  // Where the output goes, for its failure line.
  virtual const std::string& Name() const = 0;
};

struct VideoTarget {
  std::string path;
  video::Container container = video::Container::kMkv;
  video::Rate rate;
  int quality = -1;
  int64_t frames = -1;    // the frames to come, when known
  std::string audioFrom;  // the video whose audio is copied, or empty
  int threads = 0;        // the encoders' in all; 0: every core
  bool framesAlike = false;  // stable dots: most of a frame's pixels are the last one's
  // The memory the encoders may hold for frames of a size; empty: no limit.
  std::function<uint64_t(int width, int height)> encoderMemory;
};

// A video file; the encoder opens at the first frame, with its size. `warn` receives a
// warning line's text (audio left out).
std::unique_ptr<FrameSink> OpenVideoSink(const VideoTarget& target,
                                         void (*warn)(const std::string&));

// DIR/<stem>-000001.png, DIR/<stem>-000002.png, ... each file written whole, as a still
// picture is; numbered from `firstNumber`. When the animation fails, the frames it wrote
// are removed.
std::unique_ptr<FrameSink> OpenFolderSink(const std::string& folder, const std::string& stem,
                                          long long firstNumber, int threads);

}  // namespace render
