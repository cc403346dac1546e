#include "inputs.h"

#include <algorithm>
#include <cstring>

#include "files.h"
#include "source.h"

namespace render {

namespace {

// Splits a stream into lines without holding more than one line's worth of it.
class ListLines {
 public:
  ListLines(const std::string& name, std::vector<InputSpec>* inputs,
            std::vector<std::string>* failures)
      : name_(name), inputs_(inputs), failures_(failures) {}

  // Takes the next bytes of the list; false once the list is given up.
  bool Take(const char* p, size_t n) {
    while (n > 0) {
      const char* end = static_cast<const char*>(std::memchr(p, '\n', n));
      const size_t span = end != nullptr ? (size_t)(end - p) : n;
      // One byte beyond the longest path tells a line too long; the rest is only counted.
      const size_t keep = std::min(span, kMaxListLine + 1 - std::min(line_.size(), kMaxListLine + 1));
      line_.append(p, keep);
      if (!zero_ && std::memchr(p, '\0', span) != nullptr) zero_ = true;
      length_ += span;
      if (length_ > kMaxInputBytes) {
        failures_->push_back(name_ + ": line " + std::to_string(number_ + 1) +
                             ": no line end within " + std::to_string(kMaxInputBytes >> 20) +
                             " MiB; the rest of the list is not read");
        return false;
      }
      if (end == nullptr) break;
      EndLine();
      p += span + 1;
      n -= span + 1;
    }
    return true;
  }
  void Finish() {
    if (length_ > 0) EndLine();
  }

 private:
  void EndLine() {
    ++number_;
    if (!line_.empty() && line_.back() == '\r' && length_ <= kMaxListLine + 1) {
      line_.pop_back();
      --length_;
    }
    if (zero_) {
      Fail("holds a zero byte");
    } else if (length_ > kMaxListLine) {
      Fail("longer than a path can be (" + std::to_string(kMaxListLine) + " bytes)");
    } else if (!line_.empty()) {
      InputSpec in;
      in.path = line_;
      inputs_->push_back(std::move(in));
    }
    line_.clear();
    length_ = 0;
    zero_ = false;
  }
  void Fail(const std::string& why) {
    failures_->push_back(name_ + ": line " + std::to_string(number_) + ": " + why);
  }

  const std::string& name_;
  std::vector<InputSpec>* inputs_;
  std::vector<std::string>* failures_;
  std::string line_;
  size_t length_ = 0;
  size_t number_ = 0;
  bool zero_ = false;
};

}  // namespace

bool ReadInputList(const std::string& listPath, std::vector<InputSpec>* inputs,
                   std::vector<std::string>* lineFailures, std::string* reason) {
  plx::InputFile file;
  if (listPath == "-") {
    file.OpenStandardInput();
  } else if (const int err = file.Open(listPath)) {
    *reason = ReasonOf(err);
    return false;
  }
  ListLines lines(listPath, inputs, lineFailures);
  std::string chunk(1 << 16, '\0');
  for (;;) {
    size_t got = 0;
    if (const int err = file.Read(&chunk[0], chunk.size(), &got)) {
      *reason = ReasonOf(err);
      return false;
    }
    if (got == 0) break;
    if (!lines.Take(chunk.data(), got)) return true;
  }
  lines.Finish();
  return true;
}

namespace {

// The text as one line of a message: its line ends as \n.
std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) line += c == '\n' ? std::string("\\n") : std::string(1, c);
  return line;
}

// A file name's stem from the text: letters, digits and what is not ASCII kept, each run of
// anything else one underscore, at most 40 bytes (never half a UTF-8 character).
std::string TextStem(const std::string& text) {
  std::string stem;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = (unsigned char)text[i];
    const bool kept = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '-' || c >= 0x80;
    if (kept) {
      stem += (char)c;
    } else if (!stem.empty() && stem.back() != '_') {
      stem += '_';
    }
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'n') ++i;
  }
  while (!stem.empty() && stem.back() == '_') stem.pop_back();
  if (stem.size() > 40) {
    size_t cut = 40;
    while (cut > 0 && ((unsigned char)stem[cut] & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  return stem.empty() ? "text" : stem;
}

}  // namespace

std::string InputName(const InputSpec& input) {
  switch (input.kind) {
    case InputSpec::kStdin:
      return "-";
    case InputSpec::kBuiltin:
      return "--builtin " + input.path;
    case InputSpec::kText:
      return "--text '" + OneLine(input.path) + "'";
    case InputSpec::kFile:
    case InputSpec::kModel:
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
    case InputSpec::kText:
      return TextStem(input.path);
    case InputSpec::kFile:
    case InputSpec::kModel:
      break;
  }
  return StemOf(input.path);
}

}  // namespace render
