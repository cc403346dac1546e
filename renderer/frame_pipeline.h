// An animation's frames from depth to output: one thread reads, the others draw several
// frames at once, the caller's thread writes them in order. A bounded number of frames is
// in flight, so the memory held does not grow with the animation's length.
#pragma once

#include <cstdint>
#include <string>

#include "frame_sink.h"
#include "frames.h"
#include "options.h"
#include "picture.h"
#include "progress.h"

namespace render {

struct PipelineSettings {
  DrawOptions draw;                  // the seed is frame 1's; later frames' follow --motion
  const Pattern* pattern = nullptr;  // the loaded --texture, or null
  bool viewerSize = false;
  InputSpec input;  // the animation's input, for the viewer's size rule
  Motion motion = Motion::kFresh;
  int64_t first = 1;  // frame numbers (from 1) to render
  int64_t last = 0;   // 0: to the end
  int threads = 1;
  uint64_t memoryBudget = UINT64_MAX;
};

struct PipelineOutcome {
  std::string subject;  // the input or the output whose failure ended it
  std::string reason;   // empty when every frame was written
  int64_t frames = 0;   // frames written
  bool ok() const { return reason.empty(); }
};

// The draw options of frame `number` (from 1): with fresh motion the still picture of seed
// + number - 1; with stable motion every frame's rows from the first frame's seed.
DrawOptions FrameDrawOptions(const DrawOptions& draw, Motion motion, int64_t number);

// How many frames of `frameBytes` each may be in flight within `budget` for `threads`
// drawing threads: at least 2.
int FramesInFlight(uint64_t frameBytes, uint64_t budget, int threads);
// What one frame in flight holds at width x height: its depth, its picture, its drawing's
// scratch.
uint64_t FrameBytes(const DrawOptions& draw, uint64_t width, uint64_t height);
// What is left of `budget` for the encoders once the frames in flight have theirs.
uint64_t MemoryLeftForEncoders(const DrawOptions& draw, int width, int height, uint64_t budget,
                               int threads);

// Reads, draws and writes every frame; the sink is finished when all are written. A
// frame's failure names it ("frame 12: damaged"). `progress` counts the frames written.
PipelineOutcome RunFramePipeline(FrameSource* source, FrameSink* sink,
                                 const PipelineSettings& settings, const std::string& inputName,
                                 Progress* progress);

}  // namespace render
