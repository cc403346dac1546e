// Where each picture goes and in which form, and writing it there.
#pragma once

#include <string>

#include "options.h"
#include "picture.h"

namespace render {

enum class OutputForm { kPng, kPgm, kPpm, kPam };

struct OutputTarget {
  enum Kind { kFile, kStandardOutput, kDevice };
  Kind kind = kFile;
  std::string path;  // kFile, kDevice
  OutputForm form = OutputForm::kPng;
};

struct OutputPlan {
  enum Mode { kFile, kFolder, kStandardOutput, kDevice, kCurrentFolder };
  Mode mode = kCurrentFolder;
  std::string folder;  // kFolder, kCurrentFolder: where the pictures go
  OutputTarget file;   // kFile, kStandardOutput, kDevice
};

// Decides the plan from -o, --format and the number of inputs. Usage errors (a file name
// for several inputs, an unknown extension, one stream for several inputs, a grey-only form
// for colour) set *usage; a folder that cannot take files sets *reason and *subject. True
// when the plan stands.
bool PlanOutput(const std::string& output, StreamForm format, size_t inputCount, bool colour,
                OutputPlan* plan, std::string* usage, std::string* subject, std::string* reason);

// The target for one input under the plan.
OutputTarget TargetFor(const OutputPlan& plan, const InputSpec& input);

// The picture's bytes in the target's form; a PNG is encoded on up to `threads` threads.
bool EncodePicture(const Picture& picture, OutputForm form, std::string* bytes,
                   std::string* reason, int threads = 1);

// Writes the encoded picture to its target; a file takes its place only when whole.
bool WriteTarget(const OutputTarget& target, const std::string& bytes, std::string* reason);

}  // namespace render
