#include "output.h"

#include "files.h"
#include "image_io.h"
#include "inputs.h"
#include "netpbm.h"
#include "win32/kernel.h"

namespace render {

namespace {

bool FormFromName(const std::string& path, OutputForm* form) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = (char)((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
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

std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

bool PlanOutput(const std::string& output, size_t inputCount, bool colour, OutputPlan* plan,
                std::string* usage, std::string* subject, std::string* reason) {
  if (output == "-") {
    if (inputCount != 1) {
      *usage = "-o - writes one picture; " + std::to_string(inputCount) + " inputs given";
      return false;
    }
    plan->mode = OutputPlan::kStandardOutput;
    plan->file.standardOutput = true;
    plan->file.form = OutputForm::kPam;
    return true;
  }
  OutputForm form = OutputForm::kPng;
  const bool named = !output.empty() && output.back() != '/' && !IsFolder(output);
  if (named && FormFromName(output, &form)) {
    if (inputCount != 1) {
      *usage = "-o " + output + " names one file; give a folder for " +
               std::to_string(inputCount) + " inputs";
      return false;
    }
    if (form == OutputForm::kPgm && colour) {
      *usage = "a colour picture needs .png, .ppm or .pam, not .pgm";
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

OutputTarget TargetFor(const OutputPlan& plan, const InputSpec& input) {
  if (plan.mode == OutputPlan::kFile || plan.mode == OutputPlan::kStandardOutput) return plan.file;
  OutputTarget t;
  t.form = OutputForm::kPng;
  const std::string suffix = plan.mode == OutputPlan::kCurrentFolder ? "-stereogram.png" : ".png";
  t.path = Joined(plan.folder, OutputStem(input) + suffix);
  return t;
}

bool WritePicture(const Picture& picture, const OutputTarget& target, std::string* reason) {
  if (target.standardOutput)
    return WriteStandardOutput(EncodeNetpbm(picture, NetpbmForm::kPam), reason);
  if (target.form == OutputForm::kPng) {
    return ReplaceFile(
        target.path,
        [&picture](const std::string& temp, std::string* why) {
          return SavePngFile(picture, temp, why);
        },
        reason);
  }
  const NetpbmForm form = target.form == OutputForm::kPgm   ? NetpbmForm::kPgm
                          : target.form == OutputForm::kPpm ? NetpbmForm::kPpm
                                                            : NetpbmForm::kPam;
  return ReplaceFile(
      target.path,
      [&picture, form](const std::string& temp, std::string* why) {
        HANDLE f = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE) {
          *why = SystemErrorText(GetLastError());
          return false;
        }
        const bool ok = WriteBytes(f, EncodeNetpbm(picture, form), why);
        return CloseHandle(f) && ok;
      },
      reason);
}

}  // namespace render
