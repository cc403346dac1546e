#include "job.h"

#include <algorithm>
#include <new>

#include "CGPlexidoscope.h"
#include "batch.h"
#include "draw.h"
#include "files.h"
#include "image_io.h"
#include "inputs.h"
#include "output.h"
#include "plx/image.h"
#include "scene_source.h"
#include "settings_check.h"
#include "source.h"
#include "viewer_size.h"

namespace render {

uint64_t Worker::KeptBytes() const {
  return (uint64_t)(depth.pixels.capacity() + picture.pixels.capacity()) * sizeof(DWORD);
}

void Worker::Drop() {
  depth.pixels.Release();
  picture.pixels.Release();
}

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// The most a job holds at once, from the picture's size. The depth map and the picture are
// the worker's buffers (reused when they are large enough, so counted at their size then).
// While decoding: the file's bytes, the reader's memory (which includes its ARGB picture)
// and the depth map it is converted into; for a model or text, `decodeBytes` is what drawing
// its depth holds (the model's import, its mesh and z-buffer, the 16-bit depth). While
// drawing and writing: the depth map, the picture, what drawing holds besides and the
// encoded file.
uint64_t JobNeed(const Worker& worker, const DrawOptions& draw, bool viewerSize, uint64_t w,
                 uint64_t h, uint64_t fileBytes, uint64_t decodeBytes) {
  uint64_t depth = w * h * sizeof(DWORD);
  if (viewerSize) {
    // The viewer's picture area is at most 2048 on a side, made from the loaded map.
    const uint64_t fitted = uint64_t{2048} * 2048 * sizeof(DWORD);
    decodeBytes += depth;
    w = std::min<uint64_t>(w, 2048);
    h = std::min<uint64_t>(h, 2048);
    depth = fitted;
  }
  const uint64_t picture = PictureBytes(draw, w, h);
  const uint64_t keptDepth = worker.depth.pixels.capacity() * sizeof(DWORD);
  const uint64_t keptPicture = worker.picture.pixels.capacity() * sizeof(DWORD);
  depth = std::max(depth, keptDepth);
  const uint64_t pictures = std::max(picture, keptPicture) + DrawingScratchBytes(draw, w, h);
  // The encoder's rows (a byte a sample, grey or RGB, and one a row) and a file as large as
  // they are when they do not compress at all; Netpbm's samples are less.
  const uint64_t channels = draw.dots == Dots::kColour || !draw.texture.empty() ? 3 : 1;
  const uint64_t encoded = 2 * (picture / sizeof(DWORD)) * channels + 4 * kMiB;
  const uint64_t decoding = fileBytes + decodeBytes + depth;
  const uint64_t drawing = depth + pictures + encoded;
  return std::max(decoding, drawing);
}

// A buffer smaller than the job needs is given back before the job holds its share, so
// that the new one is never allocated beside it.
void DropBuffersTooSmall(Worker* worker, const DrawOptions& draw, uint64_t w, uint64_t h) {
  if (worker->depth.pixels.capacity() < w * h) worker->depth.pixels.Release();
  if (worker->picture.pixels.capacity() * sizeof(DWORD) < PictureBytes(draw, w, h))
    worker->picture.pixels.Release();
}

bool LoadBuiltin(const InputSpec& input, DepthMap* out) {
  out->pixels.Resize((size_t)input.width * (size_t)input.height);
  out->width = input.width;
  out->height = input.height;
  MakeDefaultDepth(out->pixels.data(), input.width, input.height);
  return true;
}

JobOutcome Run(const Job& job, const JobContext& context, Worker* worker) {
  JobOutcome outcome;
  outcome.subject = InputName(job.input);
  if (!job.failure.empty()) {
    outcome.reason = job.failure;
    return outcome;
  }
  MemoryBudget& budget = *context.budget;
  const auto drop = [worker] { worker->Drop(); };

  std::string depthPng;
  if (job.input.kind == InputSpec::kBuiltin) {
    const uint64_t w = (uint64_t)job.input.width, h = (uint64_t)job.input.height;
    DropBuffersTooSmall(worker, context.draw, w, h);
    budget.Hold(worker->id, JobNeed(*worker, context.draw, context.viewerSize, w, h, 0, 0), drop);
    LoadBuiltin(job.input, &worker->depth);
  } else if (IsSceneInput(job.input)) {
    const uint64_t w = (uint64_t)context.scene.width, h = (uint64_t)context.scene.height;
    DropBuffersTooSmall(worker, context.draw, w, h);
    const auto hold = [&](uint64_t drawing) {
      budget.Hold(worker->id, JobNeed(*worker, context.draw, context.viewerSize, w, h, 0, drawing),
                  drop);
    };
    if (!MakeSceneDepth(job.input, context.scene, context.threadsPerJob, hold, &worker->depth,
                        context.scene.depthOut.empty() ? nullptr : &depthPng, &outcome.reason))
      return outcome;
  } else {
    InputBytes input;
    if (!input.Open(job.input, &outcome.reason)) return outcome;
    plx::ImageNeed need;
    const GpStatus screened = plx::ImageNeeds(input.head(), input.KnownSize(), &need);
    if (screened != Gdiplus::Ok) {
      outcome.reason = DecodeFailure(screened);
      return outcome;
    }
    uint64_t w = (uint64_t)need.width, h = (uint64_t)need.height;
    if (w == 0 || h == 0) {
      // A head that does not say: the largest picture the reader's memory would hold.
      w = std::max<uint64_t>(1, need.decodeBytes / sizeof(DWORD));
      h = 1;
    }
    const uint64_t fileBytes = input.KnownSize() != UINT64_MAX
                                   ? input.KnownSize()
                                   : std::min<uint64_t>(kMaxInputBytes, need.decodeBytes * 2);
    DropBuffersTooSmall(worker, context.draw, w, h);
    budget.Hold(worker->id,
                JobNeed(*worker, context.draw, context.viewerSize, w, h, fileBytes,
                        need.decodeBytes),
                drop);
    std::string bytes;
    if (!input.TakeAll(&bytes, &outcome.reason)) return outcome;
    if (!DecodeDepth(std::move(bytes), &worker->depth, &outcome.reason, context.threadsPerJob))
      return outcome;
  }

  if (context.viewerSize) FitToViewerSize(job.input, &worker->depth);
  const std::string narrow = NarrowPictureWarning(worker->depth.width, context.draw);
  if (!narrow.empty()) outcome.warning = FailureLine(outcome.subject, narrow);
  DrawStereogram(worker->depth, context.draw, context.pattern, &worker->picture,
                 context.threadsPerJob);
  std::string encoded;
  if (!EncodePicture(worker->picture, job.target.form, &encoded, &outcome.reason,
                     context.threadsPerJob))
    return outcome;
  // A failure to write is the output's, and its line names the output.
  if (!WriteTarget(job.target, encoded, &outcome.reason)) {
    outcome.subject =
        job.target.kind == OutputTarget::kStandardOutput ? "standard output" : job.target.path;
    return outcome;
  }
  if (!depthPng.empty() && !ReplaceFileWith(context.scene.depthOut, depthPng, &outcome.reason))
    outcome.subject = context.scene.depthOut;
  return outcome;
}

}  // namespace

JobOutcome RunJob(const Job& job, const JobContext& context, Worker* worker) {
  JobOutcome outcome;
  try {
    outcome = Run(job, context, worker);
  } catch (const std::bad_alloc&) {
    worker->Drop();
    outcome.subject = InputName(job.input);
    outcome.reason = kNotEnoughMemory;
  }
  context.budget->Set(worker->id, worker->KeptBytes());
  return outcome;
}

}  // namespace render
