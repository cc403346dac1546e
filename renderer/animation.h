// Animated stereograms: a depth video or frame sequence in, a video, animated image or
// folder of frames out, every still option applying to each frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "options.h"
#include "picture.h"

namespace render {

// Whether the command line asks for an animation: --sequence, a frame pattern, an input
// that is a video by its name, or an animation output (-o with a video's extension).
bool IsAnimation(const Options& options);

// Whether the name's extension is one a video or animated image has (as input or output).
bool IsVideoName(const std::string& path);

struct AnimationRun {
  const Pattern* pattern = nullptr;  // the loaded --texture, or null
  uint64_t memoryBudget = UINT64_MAX;
  int threads = 1;
  bool showProgress = false;
};

// Renders the animation that `inputs` (the command line's and its lists') name; the exit
// status: 0, 1 when it failed (one line says why; nothing is left under the output's name),
// 2 for a usage error.
int RunAnimation(const Options& options, const std::vector<InputSpec>& inputs,
                 const AnimationRun& run);

}  // namespace render
