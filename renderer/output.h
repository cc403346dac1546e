// Where each picture goes and in which form, and writing it there.
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "picture.h"

namespace render {

enum class OutputForm { kPng, kPgm, kPpm, kPam };

struct OutputTarget {
  bool standardOutput = false;  // PAM on standard output
  std::string path;
  OutputForm form = OutputForm::kPng;
};

struct OutputPlan {
  enum Mode { kFile, kFolder, kStandardOutput, kCurrentFolder };
  Mode mode = kCurrentFolder;
  std::string folder;  // kFolder, kCurrentFolder: where the pictures go
  OutputTarget file;   // kFile, kStandardOutput
};

// Decides the plan from -o and the number of inputs. Usage errors (a file name for several
// inputs, an unknown extension, standard output for several inputs) set *usage; a folder
// that cannot take files sets *reason and *subject. True when the plan stands.
bool PlanOutput(const std::string& output, size_t inputCount, bool colour, OutputPlan* plan,
                std::string* usage, std::string* subject, std::string* reason);

// The target for one input under the plan.
OutputTarget TargetFor(const OutputPlan& plan, const InputSpec& input);

// Writes the picture; a file is written beside its place and renamed into it.
bool WritePicture(const Picture& picture, const OutputTarget& target, std::string* reason);

}  // namespace render
