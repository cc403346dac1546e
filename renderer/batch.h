// Rendering every input, several at once within a memory budget: read, draw, write, and one
// line for each input that fails while the others go on.
#pragma once

#include <cstdint>
#include <vector>

#include "job.h"
#include "plan.h"

namespace render {

struct BatchOptions {
  DrawOptions draw;
  const Pattern* pattern = nullptr;  // the loaded --texture, or null
  bool viewerSize = false;
  int threads = 1;
  uint64_t memoryBudget = UINT64_MAX;
  bool verbose = false;
  SceneOptions scene;  // how --model and --text inputs are drawn
};

// Renders the jobs; the number that failed.
size_t RunBatch(const std::vector<Job>& jobs, const BatchOptions& options);

// "plexidoscope-render: <subject>: <reason>".
std::string FailureLine(const std::string& subject, const std::string& reason);

// Prints that line on standard error; returns a failure's exit status, 1.
int SayFailure(const std::string& subject, const std::string& reason);

}  // namespace render
