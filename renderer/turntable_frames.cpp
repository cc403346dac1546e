// A model turning once about its vertical axis, a frame at each of N equal steps of the
// azimuth, every frame fitted to the bounds of the whole turn so that none of them jumps.
#include <cstdio>
#include <new>

#include "files.h"
#include "frames.h"
#include "plx/image.h"
#include "scene_source.h"

namespace render {

namespace {

// Draws the mesh at a new azimuth on each Next call and hands it on as a narrowed depth map, also
// writing the 16-bit depth as a PNG when a folder is given. Next and Skip share the counter next_,
// which sets both the angle and the file number. A skipped frame therefore keeps its place in the
// turn but is neither drawn nor written.
class TurntableFrames : public FrameSource {
 public:
  TurntableFrames(std::shared_ptr<const scene::Mesh> mesh, const scene::ModelView& view,
                  int frames, video::Rate rate, const std::string& depthFolder,
                  const std::string& stem)
      : mesh_(std::move(mesh)), view_(view), frames_(frames), depthFolder_(depthFolder),
        stem_(stem) {
    view_.fitAllTurns = true;
    info_.rate = rate;
    info_.count = frames;
  }
  const FrameInfo& info() const override { return info_; }

  Result Next(DepthMap* depth, std::string* reason) override {
    // A frame count of zero or less ends here, before the division by frames_ below.
    if (next_ >= frames_) return kEnd;
    scene::ModelView view = view_;
    // Worked out from the starting azimuth each time, so rounding does not build up. With 8 frames
    // the third call adds 360 * 2 / 8 = 90 degrees and the last adds 315, stopping one step short
    // of repeating the first.
    view.camera.azimuth = view_.camera.azimuth + 360.0 * next_ / frames_;
    // Advanced before WriteDepth reads it, so file numbers start at 1; a failed write still uses
    // up its frame.
    ++next_;
    scene::DrawModelDepth(*mesh_, view, &drawn_);
    NarrowDepth(drawn_, depth);
    if (!depthFolder_.empty() && !WriteDepth(reason)) return kFailed;
    return kFrame;
  }

  Result Skip(std::string*) override {
    if (next_ >= frames_) return kEnd;
    ++next_;
    return kFrame;
  }

 private:
  // The frame's 16-bit depth as DIR/<stem>-depth-000001.png ..., numbered as the frames.
  bool WriteDepth(std::string* reason) {
    std::string png;
    const GpStatus status =
        plx::SaveGrey16PngToBytes(drawn_.values.data(), drawn_.width, drawn_.height, &png);
    if (status == Gdiplus::OutOfMemory) throw std::bad_alloc();
    if (status != Gdiplus::Ok) {
      *reason = "the depth cannot be encoded";
      return false;
    }
    char number[32];
    std::snprintf(number, sizeof number, "-depth-%06d.png", next_);
    const std::string path = Joined(depthFolder_, stem_ + number);
    if (!ReplaceFileWith(path, png, reason)) {
      *reason = path + ": " + *reason;
      return false;
    }
    return true;
  }

  std::shared_ptr<const scene::Mesh> mesh_;
  scene::ModelView view_;
  int frames_;
  std::string depthFolder_, stem_;
  int next_ = 0;
  scene::Depth16 drawn_;
  FrameInfo info_;
};

}  // namespace

std::unique_ptr<FrameSource> OpenTurntableFrames(std::shared_ptr<const scene::Mesh> mesh,
                                                 const scene::ModelView& view, int frames,
                                                 video::Rate rate, const std::string& depthFolder,
                                                 const std::string& stem) {
  return std::make_unique<TurntableFrames>(std::move(mesh), view, frames, rate, depthFolder,
                                           stem);
}

}  // namespace render
