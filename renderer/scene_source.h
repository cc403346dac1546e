// Depth drawn from a model file or from text: the scene library's 16-bit depth narrowed to
// the depth map's 8 bits by the 16-bit PNG's rule, so that everything downstream takes it as
// it takes a depth image; and the 16-bit depth itself for --depth-out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "options.h"
#include "picture.h"
#include "plan.h"
#include "scene.h"

namespace render {

inline bool IsSceneInput(const InputSpec& input) {
  return input.kind == InputSpec::kModel || input.kind == InputSpec::kText;
}

// Draws the input's depth into *out (scene.width x scene.height) on up to `threads`
// threads. `hold(bytes)` is called before each step with the most that step holds besides
// the depth map (the file's import, then the mesh with the z-buffer and the 16-bit depth),
// for the caller's budget. `depthPng`: when not null, the 16-bit depth as a PNG file's
// bytes. False with *reason (a model's or a font's fault, or strerror's text for a file that
// cannot be opened); memory running out throws std::bad_alloc.
bool MakeSceneDepth(const InputSpec& input, const SceneOptions& scene, int threads,
                    const std::function<void(uint64_t)>& hold, DepthMap* out, std::string* depthPng,
                    std::string* reason);

// The 16-bit depth into the depth map's grey (the 16-bit PNG's rule), bottom row first.
void NarrowDepth(const scene::Depth16& depth, DepthMap* out);

// Reads a model file after opening it (so that a file that cannot be read says so in the
// system's words, and one beyond the reader's limit is refused unread), holding first the
// most the import takes, or `afterBytes` if more. False with *reason.
bool ImportSceneModel(const std::string& path, scene::Mesh* mesh,
                      const std::function<void(uint64_t)>& hold, uint64_t afterBytes,
                      std::string* reason);

// The scene library's view of a model under the command line's options.
scene::ModelView ModelViewOf(const SceneOptions& options, int threads);

// Settles the one job's --depth-out before anything is drawn: its failure when the file
// would replace the job's input, its picture or the texture, or when its folder cannot
// take a file.
void PlanDepthOut(const std::string& depthOut, const std::string& texture, std::vector<Job>* jobs);

}  // namespace render
