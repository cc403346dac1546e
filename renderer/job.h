// One job of a batch, from its input's bytes to its written picture, within its share of
// the memory budget.
#pragma once

#include <cstdint>
#include <string>

#include "budget.h"
#include "options.h"
#include "picture.h"
#include "plan.h"

namespace render {

// What every job of a batch shares.
struct JobContext {
  DrawOptions draw;
  const Pattern* pattern = nullptr;  // the loaded --texture, or null
  bool viewerSize = false;
  MemoryBudget* budget = nullptr;
  int threadsPerJob = 1;  // the cores a job may spread one picture over
  SceneOptions scene;     // how --model and --text inputs are drawn
};

// What a worker keeps from one job to the next, and its share of the budget.
struct Worker {
  int id = 0;
  DepthMap depth;
  Picture picture;
  uint64_t KeptBytes() const;
  void Drop();
};

// How a job ended: its failure line's subject and reason (empty when it rendered), and a
// warning to print when it rendered.
struct JobOutcome {
  std::string subject;
  std::string reason;
  std::string warning;
  bool ok() const { return reason.empty(); }
};

// Renders one job. Memory running out is the job's failure ("not enough memory"), never
// the batch's end.
JobOutcome RunJob(const Job& job, const JobContext& context, Worker* worker);

}  // namespace render
