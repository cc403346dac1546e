/*
 * Settles where each input's picture goes and marks the jobs that must fail because of a clash. A
 * first pass records the identity of the inputs that exist as files, so that a second pass can
 * compare outputs with them whatever name they go by. The second pass takes the jobs in input
 * order, and of two jobs with one output path the earlier keeps it. A clash is recorded in the
 * job's failure and does not stop the planning of the rest.
 */
#include "plan.h"

#include <unordered_map>

#include "inputs.h"
#include "plx/system.h"

namespace render {

namespace {

bool Identify(const std::string& path, plx::FileId* id) {
  plx::FileKind kind = plx::FileKind::kMissing;
  return plx::StatPath(path, &kind, id) == 0 && kind != plx::FileKind::kMissing;
}

}  // namespace

std::vector<Job> PlanJobs(const std::vector<InputSpec>& inputs, const OutputPlan& plan,
                          const std::string& texture) {
  // The first input that each existing file is.
  std::unordered_map<plx::FileId, size_t, plx::FileIdHash> inputAt;
  // Kept beside the ids because an input that was not identified has no meaningful id to compare.
  std::vector<bool> identified(inputs.size(), false);
  std::vector<plx::FileId> ids(inputs.size());
  inputAt.reserve(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    const bool named = inputs[i].kind == InputSpec::kFile || inputs[i].kind == InputSpec::kModel;
    // A text input's path holds the text itself, so it must not be looked up as a file.
    if (!named || !Identify(inputs[i].path, &ids[i])) continue;
    identified[i] = true;
    // emplace keeps the first entry, so a file given twice stays under its earlier index.
    inputAt.emplace(ids[i], i);
  }
  plx::FileId textureId;
  const bool textured = !texture.empty() && Identify(texture, &textureId);

  std::vector<Job> jobs(inputs.size());
  std::unordered_map<std::string, size_t> claimed;  // output path -> the job that has it
  claimed.reserve(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    Job& job = jobs[i];
    job.input = inputs[i];
    job.target = TargetFor(plan, inputs[i]);
    // The clashes below concern files being replaced, so other kinds of target need no check.
    if (job.target.kind != OutputTarget::kFile) continue;
    const std::string& out = job.target.path;
    plx::FileId outId;
    const bool exists = Identify(out, &outId);
    if (exists && identified[i] && outId == ids[i]) {
      job.failure = "the output " + out + " would replace the input";
      continue;
    }
    if (exists && textured && outId == textureId) {
      job.failure = "the output " + out + " would replace the texture";
      continue;
    }
    // Claims go by the path's spelling, which also works for outputs that do not exist yet. If
    // inputs 0 and 1 both map to out.png, the second emplace fails and returns the entry holding
    // 0, whose name goes into the message. Jobs refused above never claim their path.
    const auto taken = claimed.emplace(out, i);
    if (!taken.second) {
      job.failure = "the output " + out + " is also that of " + InputName(inputs[taken.first->second]);
      continue;
    }
    if (exists) {
      // An output that is some other job's input would be read and replaced at once.
      const auto other = inputAt.find(outId);
      if (other != inputAt.end())
        job.failure = "the output " + out + " is the input " + inputs[other->second].path;
    }
  }
  return jobs;
}

}  // namespace render
