// plexidoscope-render: the viewer's stereograms, made from depth image files on the
// command line.
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "batch.h"
#include "draw.h"
#include "files.h"
#include "generator.h"
#include "image_io.h"
#include "inputs.h"
#include "options.h"
#include "output.h"

using namespace render;

namespace {

int UsageError(const std::string& why) {
  std::fprintf(stderr, "plexidoscope-render: %s\n%s", why.c_str(), UsageText());
  return 2;
}

int Fatal(const std::string& subject, const std::string& reason) {
  std::fprintf(stderr, "%s\n", FailureLine(subject, reason).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  switch (ParseOptions(argc, argv, &options, &error)) {
    case ParseResult::kUsageError:
      return UsageError(error);
    case ParseResult::kHelp:
      std::fputs(HelpText(), stdout);
      return 0;
    case ParseResult::kVersion:
      std::printf("plexidoscope-render %s\n", PLX_VERSION);
      return 0;
    case ParseResult::kRun:
      break;
  }

  size_t failed = 0;
  std::vector<InputSpec> inputs = options.inputs;
  for (const std::string& list : options.filesFrom) {
    std::string reason;
    if (!ReadInputList(list, &inputs, &reason)) {
      std::fprintf(stderr, "%s\n", FailureLine(list, reason).c_str());
      ++failed;
    }
  }
  for (const InputSpec& in : inputs) {
    if (in.kind == InputSpec::kStdin && !options.filesFrom.empty()) {
      for (const std::string& list : options.filesFrom)
        if (list == "-") return UsageError("standard input can be read only once");
    }
  }
  if (inputs.empty()) return failed > 0 ? 1 : UsageError("no input");

  const bool colour = !options.draw.texture.empty() || options.draw.dots == Dots::kColour;
  OutputPlan plan;
  std::string usage, subject, reason;
  if (!PlanOutput(options.output, inputs.size(), colour, &plan, &usage, &subject, &reason)) {
    if (!usage.empty()) return UsageError(usage);
    return Fatal(subject, reason);
  }

  if (!StartImageLayer(&reason)) return Fatal("image layer", reason);

  Pattern pattern;
  const bool textured = !options.draw.texture.empty();
  if (textured && !LoadPatternFile(options.draw.texture, &pattern, &reason))
    return Fatal(options.draw.texture, reason);

  // Every job's place is settled before any is rendered, so that a clash is known at once.
  std::vector<Job> jobs;
  std::map<std::string, std::string> claimed;  // output path -> input that has it
  for (const InputSpec& in : inputs) {
    Job job;
    job.input = in;
    job.target = TargetFor(plan, in);
    if (!job.target.standardOutput) {
      if (in.kind == InputSpec::kFile && SameFile(in.path, job.target.path)) {
        job.failure = "the output " + job.target.path + " would replace the input";
      } else if (textured && SameFile(options.draw.texture, job.target.path)) {
        job.failure = "the output " + job.target.path + " would replace the texture";
      } else {
        auto it = claimed.find(job.target.path);
        if (it != claimed.end()) {
          job.failure = "the output " + job.target.path + " is also that of " + it->second;
        } else {
          claimed[job.target.path] = InputName(in);
        }
      }
    }
    jobs.push_back(job);
  }
  // An output that is some other job's input would be read and replaced at once.
  for (Job& job : jobs) {
    if (!job.failure.empty() || job.target.standardOutput) continue;
    for (const InputSpec& in : inputs) {
      if (in.kind == InputSpec::kFile && SameFile(in.path, job.target.path)) {
        job.failure = "the output " + job.target.path + " is the input " + in.path;
        break;
      }
    }
  }

  DrawOptions draw = options.draw;
  if (!draw.seeded) draw.seed = ClockSeed();
  if (options.verbose) std::fprintf(stderr, "plexidoscope-render: seed %u\n", draw.seed);

  int threads = options.jobs;
  if (threads <= 0) threads = (int)std::thread::hardware_concurrency();
  if (threads <= 0) threads = 1;
  if ((size_t)threads > jobs.size()) threads = (int)jobs.size();

  failed += RunBatch(jobs, draw, textured ? &pattern : nullptr, threads, options.verbose,
                     options.viewerSize);
  return failed > 0 ? 1 : 0;
}
