// A video file written through the video module into an unnamed file that appears under
// its name once the trailer is written.
#include <algorithm>
#include <vector>

#include "frame_sink.h"
#include "plx/system.h"
#include "source.h"

namespace render {

namespace {

// The first picture given to VideoSink opens the output file and the module's writer, and fixes
// the frame size for all that follow. Later pictures go to that writer, with a row or column added
// first where the container needs even sides. What the writer produces comes back through
// OutputFileSink, which borrows the file and passes each call on. Finish must come last: it ends
// the writer, then commits the file.
class OutputFileSink : public video::Sink {
 public:
  explicit OutputFileSink(plx::OutputFile* file) : file_(file) {}
  int Write(const void* data, size_t n) override { return file_->Write(data, n); }
  int Seek(int64_t offset, int whence, int64_t* position) override {
    return file_->Seek(offset, whence, position);
  }

 private:
  plx::OutputFile* file_;
};

class VideoSink : public FrameSink {
 public:
  VideoSink(const VideoTarget& target, void (*warn)(const std::string&))
      : target_(target), warn_(warn), sink_(&file_) {}

  bool Write(const Picture& picture, std::string* reason) override {
    if (!writer_ && !Open(picture, reason)) return false;
    // The picture that has just opened the writer passes here, since Open took width_ and height_
    // from it.
    if (picture.width != width_ || picture.height != height_) {
      *reason = "a frame of another size";
      return false;
    }
    if (!padded_) return writer_->Write(picture.pixels.data(), reason);
    // H.264 and VP9 store colour at half resolution, so they take even sizes only: an odd
    // side gets one more column or row, a copy of its neighbour.
    const int w = picture.width, h = picture.height, pw = settings_.width;
    even_.resize((size_t)pw * (size_t)settings_.height);
    // A 5 x 3 picture becomes 6 x 4: the min makes row 3 a copy of row 2, and each row's column 5
    // repeats its column 4.
    for (int y = 0; y < settings_.height; ++y) {
      const DWORD* from = picture.pixels.data() + (size_t)std::min(y, h - 1) * w;
      uint32_t* to = even_.data() + (size_t)y * pw;
      std::copy(from, from + w, to);
      if (pw > w) to[w] = from[w - 1];
    }
    return writer_->Write(even_.data(), reason);
  }

  bool Finish(std::string* reason) override {
    if (!writer_) {
      *reason = "no frame to write";
      return false;
    }
    if (!writer_->Finish(reason)) return false;
    // The writer goes before the commit, so nothing can still write through sink_ once the file
    // has its name.
    writer_.reset();
    const int err = file_.Commit();
    if (err != 0) {
      *reason = ReasonOf(err);
      return false;
    }
    return true;
  }

  const std::string& Name() const override { return target_.path; }

 private:
  bool Open(const Picture& picture, std::string* reason) {
    // The module is loaded before the file is created, so a failure to load it touches no file.
    const video::Module* module = video::LoadVideoModule(reason);
    if (module == nullptr) return false;
    const int err = file_.Create(target_.path);
    if (err != 0) {
      *reason = ReasonOf(err);
      return false;
    }
    video::WriterSettings& settings = settings_;
    settings.container = target_.container;
    settings.width = picture.width;
    settings.height = picture.height;
    if (target_.container == video::Container::kMp4 ||
        target_.container == video::Container::kWebm) {
      // Adds 1 to an odd side only: 641 becomes 642, 640 stays.
      settings.width += settings.width % 2;
      settings.height += settings.height % 2;
      padded_ = settings.width != picture.width || settings.height != picture.height;
    }
    settings.rate = target_.rate;
    settings.colour = picture.colour;
    settings.quality = target_.quality;
    settings.audioFrom = target_.audioFrom;
    settings.expectedFrames = target_.frames;
    settings.threads = target_.threads;
    settings.framesAlike = target_.framesAlike;
    // Asked with the padded size, the one really encoded; an answer of 0 is raised to 1.
    if (target_.encoderMemory)
      settings.memoryBudget =
          std::max<uint64_t>(1, target_.encoderMemory(settings.width, settings.height));
    std::string warning;
    writer_ = module->openWriter(settings, &sink_, &warning, reason);
    if (!writer_) return false;
    if (!warning.empty() && warn_ != nullptr) warn_(warning);
    // The picture's own size, not the padded one, because Write compares incoming pictures with
    // it.
    width_ = picture.width;
    height_ = picture.height;
    return true;
  }

  VideoTarget target_;
  void (*warn_)(const std::string&);
  plx::OutputFile file_;  // discarded by its destructor unless committed
  OutputFileSink sink_;
  // Declared after file_ and sink_, so it is destroyed before them and never outlives what it
  // writes to.
  std::unique_ptr<video::Writer> writer_;
  video::WriterSettings settings_;
  bool padded_ = false;
  std::vector<uint32_t> even_;  // a padded frame
  int width_ = 0, height_ = 0;
};

}  // namespace

std::unique_ptr<FrameSink> OpenVideoSink(const VideoTarget& target,
                                         void (*warn)(const std::string&)) {
  return std::make_unique<VideoSink>(target, warn);
}

}  // namespace render
