// An animation as numbered PNG files in a folder.
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "frame_sink.h"
#include "output.h"

namespace render {

namespace {

class FolderSink : public FrameSink {
 public:
  // The folder gets a slash only when it has a name without one: "out" becomes "out/", "out/"
  // stays, and an empty folder stays empty, which leaves paths relative to the current directory.
  FolderSink(const std::string& folder, const std::string& stem, long long first, int threads)
      : folder_(folder.empty() || folder.back() == '/' ? folder : folder + "/"),
        stem_(stem),
        next_(first),
        threads_(threads) {}
  // An animation that failed leaves none of its frames: they are removed again.
  ~FolderSink() override {
    if (finished_) return;
    for (const std::string& path : written_) {
      // The overload with an error code does not throw for a failed removal, so one stubborn file
      // neither escapes the destructor nor keeps the others from being removed.
      std::error_code ignored;
      std::filesystem::remove(std::filesystem::path(path), ignored);
    }
  }

  bool Write(const Picture& picture, std::string* reason) override {
    char number[32];
    // Six digits are a minimum, not a limit: 7 gives "-000007.png" and 1000000 gives
    // "-1000000.png". The longest long long needs 26 bytes here with its terminator.
    std::snprintf(number, sizeof number, "-%06lld.png", next_++);
    OutputTarget target;
    target.kind = OutputTarget::kFile;
    target.form = OutputForm::kPng;
    target.path = folder_ + stem_ + number;
    // Set before encoding, so that Name() gives the very file whose writing failed.
    name_ = target.path;
    std::string bytes;
    if (!EncodePicture(picture, OutputForm::kPng, &bytes, reason, threads_) ||
        !WriteTarget(target, bytes, reason))
      return false;
    written_.push_back(target.path);
    return true;
  }

  bool Finish(std::string*) override {
    finished_ = true;
    return true;
  }
  const std::string& Name() const override { return name_.empty() ? folder_ : name_; }

 private:
  std::string folder_, stem_, name_;
  long long next_;
  int threads_;
  std::vector<std::string> written_;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<FrameSink> OpenFolderSink(const std::string& folder, const std::string& stem,
                                          long long firstNumber, int threads) {
  return std::make_unique<FolderSink>(folder, stem, firstNumber, threads);
}

}  // namespace render
