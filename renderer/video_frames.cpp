// A video's frames through the video module, turned into depth by the still picture's rule.
#include <new>

#include "DepthConversion.h"
#include "frames.h"

namespace render {

namespace {

// Pulls frames one at a time from a video reader and turns the ARGB pixels of each into a depth
// map. Next and Skip both go through Decode, which hands the reader the same frame_ to fill. Skip
// therefore still decodes, and saves only the conversion to depth.
class VideoFrames : public FrameSource {
 public:
  explicit VideoFrames(std::unique_ptr<video::Reader> reader) : reader_(std::move(reader)) {
    const video::VideoInfo& v = reader_->info();
    info_.rate = v.rate;
    info_.count = v.frames;
    info_.hasAudio = v.hasAudio;
  }
  const FrameInfo& info() const override { return info_; }

  Result Next(DepthMap* depth, std::string* reason) override {
    const Result got = Decode(reason);
    if (got != kFrame) return got;
    depth->width = frame_.width;
    depth->height = frame_.height;
    // Sized from the frame just decoded, and widened before multiplying so that the product is not
    // formed in int.
    depth->pixels.Resize((size_t)frame_.width * (size_t)frame_.height);
    // The stride is in bytes, 4 to a pixel: a row 640 pixels wide takes 2560.
    DepthFromArgbRows(frame_.argb.data(), (ptrdiff_t)frame_.width * 4, frame_.width,
                      frame_.height, depth->pixels.data());
    return kFrame;
  }

  Result Skip(std::string* reason) override { return Decode(reason); }

 private:
  Result Decode(std::string* reason) {
    switch (reader_->Next(&frame_, reason)) {
      case video::Reader::kFrame:
        return kFrame;
      case video::Reader::kEnd:
        return kEnd;
      case video::Reader::kFailed:
        break;
    }
    return kFailed;
  }

  std::unique_ptr<video::Reader> reader_;
  video::Frame frame_;
  FrameInfo info_;
};

}  // namespace

std::unique_ptr<FrameSource> OpenVideoFrames(const std::string& path, std::string* reason) {
  const video::Module* module = video::LoadVideoModule(reason);
  if (module == nullptr) return nullptr;
  std::unique_ptr<video::Reader> reader = module->openReader(path, reason);
  // The VideoFrames constructor calls info() on the reader at once, so a null one must stop here.
  if (!reader) return nullptr;
  return std::make_unique<VideoFrames>(std::move(reader));
}

}  // namespace render
