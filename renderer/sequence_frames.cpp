// A frame sequence read as still pictures are, a file at a time.
#include <cerrno>

#include "frames.h"
#include "image_io.h"
#include "source.h"

namespace render {

namespace {

// Holds only the paths and a position, so a file is opened when its turn comes and a bad one does
// not stop those before it.
class SequenceFrames : public FrameSource {
 public:
  SequenceFrames(std::vector<std::string> paths, video::Rate rate) : paths_(std::move(paths)) {
    info_.rate = rate;
    // Counted from the member, since the parameter has been moved from.
    info_.count = (int64_t)paths_.size();
  }
  const FrameInfo& info() const override { return info_; }

  Result Next(DepthMap* depth, std::string* reason) override {
    if (next_ >= paths_.size()) return kEnd;
    // Advances before reading, so a call after a failure goes on to the following frame.
    const std::string& path = paths_[next_++];
    InputSpec in;
    in.path = path;
    InputBytes input;
    std::string bytes;
    if (!input.Open(in, reason) || !input.TakeAll(&bytes, reason)) {
      // Open hands back only text, so the missing file is recognised by comparing texts.
      if (*reason == ReasonOf(ENOENT)) *reason = "missing";
      *reason += " (" + path + ")";
      return kFailed;
    }
    if (!DecodeDepth(std::move(bytes), depth, reason)) {
      *reason += " (" + path + ")";
      return kFailed;
    }
    return kFrame;
  }

  // Opens nothing, so skipping a missing or damaged file still returns kFrame.
  Result Skip(std::string* reason) override {
    if (next_ >= paths_.size()) return kEnd;
    ++next_;
    return kFrame;
  }

 private:
  std::vector<std::string> paths_;
  size_t next_ = 0;
  FrameInfo info_;
};

}  // namespace

std::unique_ptr<FrameSource> OpenSequenceFrames(std::vector<std::string> paths,
                                                video::Rate rate) {
  return std::make_unique<SequenceFrames>(std::move(paths), rate);
}

}  // namespace render
