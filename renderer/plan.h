// Every job of a batch with its place settled before any picture is drawn, so that a clash
// is known at once: an output that would replace an input (by any name: ./, an absolute
// path, a symbolic or hard link) or the texture, and two inputs onto one output. Each file
// is looked at once, so a plan costs time in proportion to its jobs.
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "output.h"

namespace render {

struct Job {
  InputSpec input;
  OutputTarget target;
  std::string failure;  // set by the plan: the job fails with this reason unrendered
};

// `texture`: the --texture file, or empty.
std::vector<Job> PlanJobs(const std::vector<InputSpec>& inputs, const OutputPlan& plan,
                          const std::string& texture);

}  // namespace render
