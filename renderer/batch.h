// Rendering every input, several at once: read, draw, write, and one line for each input
// that fails while the others go on.
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "output.h"
#include "picture.h"

namespace render {

struct Job {
  InputSpec input;
  OutputTarget target;
  std::string failure;  // set before the run: the job fails with this reason unrendered
};

// Renders the jobs on `threads` workers; `pattern` is the loaded --texture or null;
// `viewerSize`: each image sized as the viewer's loader sizes it. The number of jobs that
// failed.
size_t RunBatch(const std::vector<Job>& jobs, const DrawOptions& draw, const Pattern* pattern,
                int threads, bool verbose, bool viewerSize);

// "plexidoscope-render: <subject>: <reason>".
std::string FailureLine(const std::string& subject, const std::string& reason);

}  // namespace render
