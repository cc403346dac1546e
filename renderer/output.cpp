/*
 * Decides where pictures go and in which format, then encodes and writes them. The output name is
 * turned once into a plan, before any drawing, so that bad combinations fail early. The plan
 * either holds one finished target or a folder, from which a target is derived for each input.
 * Encoding yields a byte string in memory, and writing sends that whole string to standard output,
 * a device or a file.
 */
#include "output.h"

#include "files.h"
#include "image_io.h"
#include "inputs.h"
#include "netpbm.h"
#include "plx/system.h"

namespace render {

namespace {

// Leaves *form as it was when the extension is not one of the four, so the caller's default
// survives a false return.
bool FormFromName(const std::string& path, OutputForm* form) {
  const std::string ext = ExtensionOf(path);
  if (ext == "png") {
    *form = OutputForm::kPng;
  } else if (ext == "pgm") {
    *form = OutputForm::kPgm;
  } else if (ext == "ppm") {
    *form = OutputForm::kPpm;
  } else if (ext == "pam") {
    *form = OutputForm::kPam;
  } else {
    return false;
  }
  return true;
}

// Without --format a stream gets PAM, which can carry colour as well as grey, so the colour check
// in PlanOutput can only fail on an explicit PGM.
OutputForm StreamOutputForm(StreamForm format) {
  switch (format) {
    case StreamForm::kPng:
      return OutputForm::kPng;
    case StreamForm::kPgm:
      return OutputForm::kPgm;
    case StreamForm::kPpm:
      return OutputForm::kPpm;
    case StreamForm::kPam:
    case StreamForm::kDefault:
      break;
  }
  return OutputForm::kPam;
}

const char kGreyOnly[] = "a colour picture needs .png, .ppm or .pam, not .pgm";

}  // namespace

// On false, either *usage is set (the command line is at fault) or *subject and *reason are (the
// folder cannot be written); the caller tells the two apart by which was filled.
bool PlanOutput(const std::string& output, StreamForm format, size_t inputCount, bool colour,
                OutputPlan* plan, std::string* usage, std::string* subject, std::string* reason) {
  plx::FileKind kind = plx::FileKind::kMissing;
  plx::FileId id;
  // An empty name and "-" are not looked up, so kind stays kMissing for them.
  if (!output.empty() && output != "-") plx::StatPath(output, &kind, &id);
  const bool stream =
      output == "-" || kind == plx::FileKind::kCharDevice || kind == plx::FileKind::kPipe;
  if (stream) {
    if (inputCount != 1) {
      *usage =
          "-o " + output + " writes one picture; " + std::to_string(inputCount) + " inputs given";
      return false;
    }
    plan->mode = output == "-" ? OutputPlan::kStandardOutput : OutputPlan::kDevice;
    plan->file.kind = output == "-" ? OutputTarget::kStandardOutput : OutputTarget::kDevice;
    plan->file.path = output == "-" ? std::string() : output;
    plan->file.form = StreamOutputForm(format);
    if (plan->file.form == OutputForm::kPgm && colour) {
      *usage = kGreyOnly;
      return false;
    }
    return true;
  }
  OutputForm form = OutputForm::kPng;
  // An existing folder counts as a folder even if its name ends in .png, and so does any name with
  // a trailing slash. Otherwise "out.png" is a file, "out.jpg" is refused and "out" is taken as a
  // folder.
  const bool named = !output.empty() && output.back() != '/' && kind != plx::FileKind::kFolder;
  if (named && FormFromName(output, &form)) {
    if (inputCount != 1) {
      *usage = "-o " + output + " names one file; give a folder for " + std::to_string(inputCount) +
               " inputs";
      return false;
    }
    if (form == OutputForm::kPgm && colour) {
      *usage = kGreyOnly;
      return false;
    }
    plan->mode = OutputPlan::kFile;
    plan->file.path = output;
    plan->file.form = form;
    plan->folder = FolderOf(output);
  } else if (named && StemOf(output) != output.substr(output.find_last_of('/') + 1)) {
    *usage = "-o " + output + ": the name ends in none of .png, .pgm, .ppm, .pam";
    return false;
  } else {
    plan->mode = output.empty() ? OutputPlan::kCurrentFolder : OutputPlan::kFolder;
    plan->folder = output.empty() ? "." : output;
  }
  // A folder that cannot take a file fails the run before any picture is made.
  if (!FolderWritable(plan->folder, reason)) {
    *subject = plan->folder;
    return false;
  }
  return true;
}

// With the stem "map", the current folder gets map-stereogram.png and a folder given with -o gets
// map.png.
OutputTarget TargetFor(const OutputPlan& plan, const InputSpec& input) {
  if (plan.mode != OutputPlan::kFolder && plan.mode != OutputPlan::kCurrentFolder) return plan.file;
  OutputTarget t;
  t.form = OutputForm::kPng;
  const std::string suffix = plan.mode == OutputPlan::kCurrentFolder ? "-stereogram.png" : ".png";
  t.path = Joined(plan.folder, OutputStem(input) + suffix);
  return t;
}

// Only PNG encoding can fail here or uses threads; the Netpbm forms leave *reason untouched.
bool EncodePicture(const Picture& picture, OutputForm form, std::string* bytes, std::string* reason,
                   int threads) {
  switch (form) {
    case OutputForm::kPng:
      return EncodePng(picture, bytes, reason, threads);
    case OutputForm::kPgm:
      *bytes = EncodeNetpbm(picture, NetpbmForm::kPgm);
      return true;
    case OutputForm::kPpm:
      *bytes = EncodeNetpbm(picture, NetpbmForm::kPpm);
      return true;
    case OutputForm::kPam:
      break;
  }
  *bytes = EncodeNetpbm(picture, NetpbmForm::kPam);
  return true;
}

bool WriteTarget(const OutputTarget& target, const std::string& bytes, std::string* reason) {
  switch (target.kind) {
    case OutputTarget::kStandardOutput:
      return WriteStandardOutput(bytes, reason);
    case OutputTarget::kDevice:
      return WriteToDevice(target.path, bytes, reason);
    case OutputTarget::kFile:
      break;
  }
  return ReplaceFileWith(target.path, bytes, reason);
}

}  // namespace render
