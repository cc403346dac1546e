/*
 * Turns the options and inputs into a frame source, a frame sink and pipeline settings, runs the
 * pipeline between them and maps its outcome to an exit status. The order in RunAnimation matters:
 * the source is opened first, since the default output name comes from its path, and the sink
 * after it, since the encoder's target takes the source's rate, frame count and audio. A usage
 * error or failure found while planning ends the run before a sink is opened. IsAnimation decides
 * beforehand, from options and names, whether this route applies.
 */
#include "animation.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "batch.h"
#include "files.h"
#include "frame_pipeline.h"
#include "inputs.h"
#include "scene_source.h"
#include "sequence.h"

namespace render {

namespace {

struct ContainerName {
  const char* extension;
  video::Container container;
};
const ContainerName kContainers[] = {
    {"mp4", video::Container::kMp4},   {"webm", video::Container::kWebm},
    {"mkv", video::Container::kMkv},   {"gif", video::Container::kGif},
    {"apng", video::Container::kApng},
};
// Shown in usage errors. It repeats kContainers by hand, so a container added to the table has to
// be added here too.
const char kKnownOutputs[] = ".mp4, .webm, .mkv, .gif, .apng or a folder DIR/";

// Leaves *container untouched when no extension matches, so a caller's default survives a failed
// lookup.
bool ContainerOf(const std::string& path, video::Container* container) {
  const std::string ext = ExtensionOf(path);
  for (const ContainerName& c : kContainers) {
    if (ext == c.extension) {
      *container = c.container;
      return true;
    }
  }
  return false;
}

// Image files that a still picture reads: in an animation, one such file is a sequence of
// one frame, read as the still picture is.
bool IsStillImageName(const std::string& path) {
  const std::string ext = ExtensionOf(path);
  for (const char* e : {"png", "jpg", "jpeg", "bmp", "pgm", "ppm", "pbm", "pnm", "pam"})
    if (ext == e) return true;
  return false;
}

// The error_code overload does not throw: a path that is missing or cannot be examined counts as
// no folder. A new output folder therefore needs its trailing slash to be taken as one.
bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(std::filesystem::path(path), error);
}

void Warn(const std::string& text) {
  std::fprintf(stderr, "plexidoscope-render: warning: %s\n", text.c_str());
}

// The stem of an animation's output name: a video's file stem, a pattern's name without
// its number (or its folder's name), a folder's name.
std::string StemOfFrames(const std::string& path) {
  // Without this, "shots/" would have an empty last component below. A lone "/" is kept.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (IsFramePattern(p)) {
    const size_t slash = p.find_last_of('/');
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    // "out/depth_%04d.png" is cut to "depth_" here, and the loop below trims it to "depth".
    name = name.substr(0, name.find('%'));
    while (!name.empty() && (name.back() == '-' || name.back() == '_' || name.back() == '.'))
      name.pop_back();
    if (!name.empty()) return name;
    // Nothing stands before the number, as in "shots/%04d.png", so the folder "shots" gives the
    // name. A pattern without a folder ends as "frames".
    p = slash == std::string::npos ? std::string(".") : p.substr(0, slash);
    if (p == ".") return "frames";
    return StemOfFrames(p);
  }
  if (IsFolder(p)) {
    const std::string name = std::filesystem::path(p).filename().string();
    return name.empty() || name == "." || name == ".." ? "frames" : name;
  }
  return StemOf(p);
}

struct Target {
  bool folder = false;
  std::string path;
  video::Container container = video::Container::kMp4;
};

// The output: -o's file or folder, or <stem>-stereogram.<ext> here, the extension the
// input's own when it is one we write.
bool PlanTarget(const std::string& output, const std::string& inputPath, Target* target,
                std::string* usage) {
  if (output.empty()) {
    // An input whose extension is not in kContainers, such as a .mov or a .png frame, falls back
    // to mp4: "clip.mov" gives "clip-stereogram.mp4", while "clip.webm" stays webm.
    video::Container c = video::Container::kMp4;
    std::string ext = "mp4";
    if (ContainerOf(inputPath, &c)) ext = ExtensionOf(inputPath);
    target->container = c;
    target->path = StemOfFrames(inputPath) + "-stereogram." + ext;
    return true;
  }
  if (output == "-") {
    *usage = "an animation cannot go to standard output: use " + std::string(kKnownOutputs);
    return false;
  }
  // Tested before the extension, so an existing folder named "a.gif" is still a folder. back() is
  // valid because an empty output has returned above.
  if (output.back() == '/' || IsFolder(output)) {
    target->folder = true;
    target->path = output;
    return true;
  }
  if (!ContainerOf(output, &target->container)) {
    *usage = "unknown animation output '" + output + "': use " + kKnownOutputs;
    return false;
  }
  target->path = output;
  return true;
}

// The path, not the name, decides the output's name and the file that audio is taken from; with
// several inputs the two differ.
struct Frames {
  std::unique_ptr<FrameSource> source;
  std::string name;  // in failure lines
  std::string path;  // the video, or the first frame path
  bool isVideo = false;
};

// A numerator of 0 means that no rate was asked for. A given rate also replaces a video's own in
// the encoder's target.
video::Rate RateOf(const AnimationOptions& a, const video::Rate& own) {
  if (a.rateNum > 0) return video::Rate{a.rateNum, a.rateDen};
  return own;
}

// The source the inputs name; false with a failure or usage line already said, and
// *status set.
bool OpenFrames(const Options& options, const std::vector<InputSpec>& inputs, int threads,
                Frames* frames, int* status) {
  const AnimationOptions& a = options.animation;
  const video::Rate sequenceRate = RateOf(a, video::Rate{24, 1});
  const std::string& depthOut = options.scene.depthOut;
  const bool depthFolder = !depthOut.empty() && (depthOut.back() == '/' || IsFolder(depthOut));
  // Checked before any source is opened, because only the turntable branch passes depthOut on;
  // elsewhere the option would be silently ignored.
  if (!depthOut.empty() && (a.turntable == 0 || !depthFolder)) {
    *status = SayUsageError(a.turntable == 0
                                ? "--depth-out writes the depth of a still picture or a turntable"
                                : "--depth-out with --turntable names a folder DIR/ for the "
                                  "frames' depth");
    return false;
  }
  if (a.turntable > 0) {
    if (inputs.size() != 1 || inputs[0].kind != InputSpec::kModel) {
      *status = SayUsageError("--turntable turns one --model");
      return false;
    }
    auto mesh = std::make_shared<scene::Mesh>();
    std::string reason;
    if (!ImportSceneModel(
            inputs[0].path, mesh.get(), [](uint64_t) {}, 0, &reason)) {
      *status = SayFailure(inputs[0].path, reason);
      return false;
    }
    frames->name = frames->path = inputs[0].path;
    frames->source =
        OpenTurntableFrames(std::move(mesh), ModelViewOf(options.scene, threads), a.turntable,
                            sequenceRate, depthOut, StemOfFrames(inputs[0].path));
    return true;
  }
  // From here on each input is a file, so the code below can use its path without looking at the
  // kind again.
  for (const InputSpec& in : inputs) {
    if (in.kind != InputSpec::kFile) {
      *status = SayUsageError("an animation reads a video file or a frame sequence, not " +
                              InputName(in));
      return false;
    }
  }
  std::vector<std::string> paths;
  // Without --sequence only a single pattern is expanded. Several plain files then reach the
  // one-input error below, and a folder is listed only with --sequence.
  if (a.sequence || (inputs.size() == 1 && IsFramePattern(inputs[0].path))) {
    for (const InputSpec& in : inputs) {
      std::string reason;
      std::vector<std::string> more;
      if (IsFramePattern(in.path)) {
        if (!ExpandFramePattern(in.path, &more, &reason)) {
          *status = SayFailure(in.path, reason);
          return false;
        }
      } else if (IsFolder(in.path)) {
        if (!ListFolderFrames(in.path, &more, &reason)) {
          *status = SayFailure(in.path, reason);
          return false;
        }
      } else {
        more.push_back(in.path);
      }
      paths.insert(paths.end(), more.begin(), more.end());
    }
    // Files from folders and lists come in natural order; a pattern's in its numbers'.
    bool patterned = false;
    // One pattern among the inputs turns sorting off for the whole list, so files and folders
    // beside it keep their place in the order given.
    for (const InputSpec& in : inputs) patterned = patterned || IsFramePattern(in.path);
    if (!patterned) SortNaturally(&paths);
    // Reached when --sequence has no inputs or its folders yield nothing; past this point paths[0]
    // exists.
    if (paths.empty()) {
      *status = SayFailure(inputs.empty() ? "--sequence" : inputs[0].path, "no frames");
      return false;
    }
    frames->name = inputs.size() == 1 ? inputs[0].path : "sequence";
    // Has to come before paths is moved into the source. With several inputs the output is named
    // after the first frame, taken after any sorting.
    frames->path = inputs.size() == 1 ? inputs[0].path : paths[0];
    frames->source = OpenSequenceFrames(std::move(paths), sequenceRate);
    return true;
  }
  if (inputs.size() != 1) {
    *status = SayUsageError("an animation takes one video or frame sequence (or --sequence)");
    return false;
  }
  frames->name = frames->path = inputs[0].path;
  if (IsStillImageName(inputs[0].path)) {
    frames->source = OpenSequenceFrames({inputs[0].path}, sequenceRate);
    return true;
  }
  std::string reason;
  frames->source = OpenVideoFrames(inputs[0].path, &reason);
  // A null source is the sign of failure, with the reason filled in for the message.
  if (!frames->source) {
    *status = SayFailure(inputs[0].path, reason);
    return false;
  }
  frames->isVideo = true;
  return true;
}

}  // namespace

// Differs from kContainers on purpose of use: these names mark an input as a video. A .gif input
// alone does not make IsAnimation true, while a .gif output does.
bool IsVideoName(const std::string& path) {
  const std::string ext = ExtensionOf(path);
  for (const char* e : {"mp4", "m4v", "mov", "webm", "mkv", "avi", "apng", "ogv", "mpg", "mpeg",
                        "ts", "flv", "wmv", "y4m", "nut"})
    if (ext == e) return true;
  return false;
}

bool IsAnimation(const Options& options) {
  if (options.animation.sequence || options.animation.turntable > 0) return true;
  video::Container c;
  // Only the match counts here; the container itself is looked up again in PlanTarget. A folder as
  // output does not by itself ask for an animation.
  if (!options.output.empty() && ContainerOf(options.output, &c)) return true;
  for (const InputSpec& in : options.inputs)
    if (in.kind == InputSpec::kFile && (IsFramePattern(in.path) || IsVideoName(in.path)))
      return true;
  return false;
}

int RunAnimation(const Options& options, const std::vector<InputSpec>& inputs,
                 const AnimationRun& run) {
  Frames frames;
  int status = 0;
  // OpenFrames has already printed its message, so the status is passed on in silence.
  if (!OpenFrames(options, inputs, run.threads, &frames, &status)) return status;

  Target target;
  std::string usage;
  if (!PlanTarget(options.output, frames.path, &target, &usage)) return SayUsageError(usage);

  const AnimationOptions& a = options.animation;
  // A reference into the source, which frames keeps alive until the function returns.
  const FrameInfo& info = frames.source->info();
  // The frames to come, when the source says: for the progress line and the encoder.
  int64_t total = 0;
  if (info.count > 0) {
    const int64_t last = a.lastFrame != 0 ? std::min(a.lastFrame, info.count) : info.count;
    // Frames count from 1 and both ends are included: first 11 and last 40 of 100 give 30. A first
    // frame of 120 would give -19, which is raised to 0.
    total = std::max<int64_t>(0, last - a.firstFrame + 1);
  } else if (a.lastFrame != 0) {
    total = a.lastFrame - a.firstFrame + 1;
  }
  std::unique_ptr<FrameSink> sink;
  if (target.folder) {
    sink = OpenFolderSink(target.path, StemOfFrames(frames.path), a.firstFrame, run.threads);
  } else {
    VideoTarget v;
    v.path = target.path;
    v.container = target.container;
    v.rate = RateOf(a, info.rate);
    v.quality = a.quality;
    // A total of 0 stands for an unknown length, which the encoder's target expresses as -1.
    v.frames = total > 0 ? total : -1;
    v.threads = run.threads;
    v.framesAlike = a.motion == Motion::kStable;
    const DrawOptions draw = options.draw;
    const uint64_t budget = run.memoryBudget;
    const int threads = run.threads;
    // Captures copies, since the locals end with this block and the sink may keep the function for
    // longer.
    v.encoderMemory = [draw, budget, threads](int width, int height) {
      return MemoryLeftForEncoders(draw, width, height, budget, threads);
    };
    if (frames.isVideo && info.hasAudio) v.audioFrom = frames.path;
    sink = OpenVideoSink(v, Warn);
  }

  PipelineSettings settings;
  settings.draw = options.draw;
  settings.pattern = run.pattern;
  settings.viewerSize = options.viewerSize;
  // With several inputs, the first stands for them all in the settings.
  settings.input = inputs.empty() ? InputSpec() : inputs[0];
  settings.motion = a.motion;
  settings.first = a.firstFrame;
  settings.last = a.lastFrame;
  settings.threads = run.threads;
  settings.memoryBudget = run.memoryBudget;

  Progress progress((size_t)total, run.showProgress);
  const PipelineOutcome outcome =
      RunFramePipeline(frames.source.get(), sink.get(), settings, frames.name, &progress);
  // Cleared before a failure or the verbose line is printed, so that neither lands on the progress
  // line.
  progress.Clear();
  if (!outcome.ok()) return SayFailure(outcome.subject, outcome.reason);
  if (options.verbose)
    std::fprintf(stderr, "plexidoscope-render: wrote %s (%lld frames)\n", target.path.c_str(),
                 (long long)outcome.frames);
  return 0;
}

}  // namespace render
