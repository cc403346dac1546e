// Where an animation's depth comes from: the frames of a video, or the image files of a
// frame sequence, one depth map at a time in the renderer's layout.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture.h"
#include "scene.h"
#include "video.h"

namespace render {

struct FrameInfo {
  video::Rate rate;
  int64_t count = -1;  // frames in all, -1 when not known before the end
  bool hasAudio = false;
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual const FrameInfo& info() const = 0;
  enum Result { kFrame, kEnd, kFailed };
  // The next frame's depth (any size: the caller holds frames to the first one's). kFailed
  // sets *reason, without the frame's number; the source is then done.
  virtual Result Next(DepthMap* depth, std::string* reason) = 0;
  // Passes over the next frame; a sequence does not read it.
  virtual Result Skip(std::string* reason) = 0;
};

// The frames of a video file, through the video module. Null with *reason.
std::unique_ptr<FrameSource> OpenVideoFrames(const std::string& path, std::string* reason);

// The frames of image files at `rate`, read one by one as still pictures are: a frame that
// is missing or unreadable fails with its reason.
std::unique_ptr<FrameSource> OpenSequenceFrames(std::vector<std::string> paths,
                                                video::Rate rate);

// A model turning once about its vertical axis in `frames` equal steps from the view's
// azimuth, every frame fitted to the whole turn's bounds; drawn on the view's threads. With
// `depthFolder`, each frame's 16-bit depth is written there too, as
// <stem>-depth-000001.png ...
std::unique_ptr<FrameSource> OpenTurntableFrames(std::shared_ptr<const scene::Mesh> mesh,
                                                 const scene::ModelView& view, int frames,
                                                 video::Rate rate, const std::string& depthFolder,
                                                 const std::string& stem);

}  // namespace render
