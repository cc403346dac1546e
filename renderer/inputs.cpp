#include "inputs.h"

#include <filesystem>
#include <system_error>

#include "CGPlexidoscope.h"
#include "files.h"
#include "image_io.h"
#include "win32/kernel.h"

namespace render {

bool ReadInputList(const std::string& listPath, std::vector<InputSpec>* inputs,
                   std::string* reason) {
  std::string text;
  if (!ReadWholeFile(listPath, &text, reason)) return false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) {
      InputSpec in;
      in.path = line;
      inputs->push_back(in);
    }
    at = end + 1;
  }
  return true;
}

std::string InputName(const InputSpec& input) {
  switch (input.kind) {
    case InputSpec::kStdin:
      return "-";
    case InputSpec::kBuiltin:
      return "--builtin " + input.path;
    case InputSpec::kFile:
      break;
  }
  return input.path;
}

std::string OutputStem(const InputSpec& input) {
  switch (input.kind) {
    case InputSpec::kStdin:
      return "stdin";
    case InputSpec::kBuiltin:
      return "builtin-" + std::to_string(input.width) + "x" + std::to_string(input.height);
    case InputSpec::kFile:
      break;
  }
  return StemOf(input.path);
}

namespace {

// The image layer reads files, so standard input's bytes go to a temporary file first.
bool LoadStandardInput(DepthMap* out, std::string* reason) {
  std::string bytes;
  if (!ReadWholeFile("-", &bytes, reason)) return false;
  if (bytes.empty()) {
    *reason = "standard input is empty";
    return false;
  }
  std::error_code ec;
  std::string folder = std::filesystem::temp_directory_path(ec).string();
  if (ec || folder.empty()) folder = "/tmp";
  std::string temp;
  if (!CreateTemporaryBeside(folder + "/plexidoscope-render-stdin", &temp, reason)) return false;
  HANDLE f = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = f != INVALID_HANDLE_VALUE;
  if (!ok) *reason = SystemErrorText(GetLastError());
  if (ok) {
    ok = WriteBytes(f, bytes, reason);
    CloseHandle(f);
  }
  if (ok) ok = LoadDepthFile(temp, out, reason);
  DeleteFileA(temp.c_str());
  return ok;
}

}  // namespace

bool LoadDepth(const InputSpec& input, DepthMap* out, std::string* reason) {
  switch (input.kind) {
    case InputSpec::kBuiltin:
      out->width = input.width;
      out->height = input.height;
      out->pixels.Resize((size_t)input.width * (size_t)input.height);
      MakeDefaultDepth(out->pixels.data(), input.width, input.height);
      return true;
    case InputSpec::kStdin:
      return LoadStandardInput(out, reason);
    case InputSpec::kFile:
      break;
  }
  return LoadDepthFile(input.path, out, reason);
}

}  // namespace render
