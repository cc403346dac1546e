// plexidoscope-render: the viewer's stereograms, made from depth image files on the
// command line.
#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "animation.h"
#include "batch.h"
#include "budget.h"
#include "generator.h"
#include "image_io.h"
#include "inputs.h"
#include "options.h"
#include "output.h"
#include "plan.h"
#include "plx/system.h"
#include "progress.h"
#include "scene_source.h"
#include "source.h"

using namespace render;

namespace {

bool LoadTexture(const std::string& path, Pattern* pattern, std::string* reason) {
  InputSpec in;
  in.path = path;
  InputBytes input;
  std::string bytes;
  // The chain stops at the first step that fails, so *reason is that step's; nothing is read from
  // an input that did not open.
  return input.Open(in, reason) && input.TakeAll(&bytes, reason) &&
         DecodePattern(std::move(bytes), pattern, reason);
}

int Run(int argc, char** argv) {
  Options options;
  std::string error;
  switch (ParseOptions(argc, argv, &options, &error)) {
    case ParseResult::kUsageError:
      return SayUsageError(error);
    case ParseResult::kHelp:
      std::fputs(HelpText(), stdout);
      return 0;
    case ParseResult::kVersion:
      std::printf("plexidoscope-render %s\n", PLX_VERSION);
      return 0;
    case ParseResult::kRun:
      break;
  }
  const uint64_t budget = options.memoryBudget != 0 ? options.memoryBudget : DefaultMemoryBudget();

  size_t failed = 0;
  // A copy that grows: paths from the lists follow the inputs named on the command line, wherever
  // --files-from stood among them.
  std::vector<InputSpec> inputs = options.inputs;
  for (const std::string& list : options.filesFrom) {
    std::string reason;
    std::vector<std::string> lineFailures;
    const bool read = ReadInputList(list, &inputs, &lineFailures, &reason);
    for (const std::string& line : lineFailures) {
      std::fprintf(stderr, "plexidoscope-render: %s\n", line.c_str());
      // A bad line counts like a failed input, so the exit status is 1 even when everything else
      // renders.
      ++failed;
    }
    // Paths read before the list failed stay in `inputs` and are still rendered.
    if (!read) {
      std::fprintf(stderr, "%s\n", FailureLine(list, reason).c_str());
      ++failed;
    }
  }
  // A list can turn out empty after ParseOptions accepted it; that is a usage error only when no
  // failure has been printed yet.
  if (inputs.empty()) return failed > 0 ? 1 : SayUsageError("no input");

  const bool animation = IsAnimation(options);
  const bool textured = !options.draw.texture.empty();
  OutputPlan plan;
  std::string reason;
  if (!animation) {
    // A still batch's output is settled before anything is read.
    const bool colour = textured || options.draw.dots == Dots::kColour;
    std::string usage, subject;
    if (!PlanOutput(options.output, options.format, inputs.size(), colour, &plan, &usage, &subject,
                    &reason)) {
      // A usage text means the request itself is wrong and ends in status 2; otherwise subject and
      // reason describe a failure.
      if (!usage.empty()) return SayUsageError(usage);
      return SayFailure(subject, reason);
    }
  }

  if (!StartImageLayer(&reason)) return SayFailure("image layer", reason);
  Pattern pattern;
  if (textured && !LoadTexture(options.draw.texture, &pattern, &reason))
    return SayFailure(options.draw.texture, reason);
  // Chosen once for the whole run and printed with --verbose, so a picture seeded from the clock
  // can be made again with --seed.
  if (!options.draw.seeded) options.draw.seed = ClockSeed();
  if (options.verbose) std::fprintf(stderr, "plexidoscope-render: seed %u\n", options.draw.seed);
  // A budget of 0 becomes the largest value, which works as no limit.
  const uint64_t memory = budget != 0 ? budget : UINT64_MAX;
  int threads = options.jobs;
  // hardware_concurrency may return 0 when the number of cores is unknown, hence the second test.
  if (threads <= 0) threads = (int)std::thread::hardware_concurrency();
  if (threads <= 0) threads = 1;

  if (animation) {
    AnimationRun run;
    run.pattern = textured ? &pattern : nullptr;
    run.memoryBudget = memory;
    run.threads = threads;
    run.showProgress = StandardErrorIsTerminal();
    const int status = RunAnimation(options, inputs, run);
    // A failing animation's own status wins; a finished one still ends in 1 when a list or a line
    // of one failed.
    return status != 0 ? status : failed > 0 ? 1 : 0;
  }

  std::vector<Job> jobs = PlanJobs(inputs, plan, options.draw.texture);
  PlanDepthOut(options.scene.depthOut, options.draw.texture, &jobs);

  BatchOptions batch;
  batch.draw = options.draw;
  batch.pattern = textured ? &pattern : nullptr;
  batch.viewerSize = options.viewerSize;
  batch.verbose = options.verbose;
  batch.scene = options.scene;
  batch.memoryBudget = memory;
  batch.threads = std::min<int>(threads, (int)jobs.size());

  failed += RunBatch(jobs, batch);
  return failed > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is made, so that no interrupt can leave one behind.
  plx::InstallInterruptCleanup();
  // Catches memory running out on this thread, such as while lists are read; RunJob makes it a
  // single job's failure instead.
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "plexidoscope-render: %s\n", kNotEnoughMemory);
    return 1;
  }
}
