// The one file a fuzz target writes each input to, for the calls that read a file by name.
// It lies in the temporary folder ($TMPDIR, which fuzz/run points at a folder of its own),
// with a name no other process has, and is removed when the process ends normally; a
// process that crashes leaves it to whoever made that folder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace fuzz {

class ScratchFile {
 public:
  // Creates the file, empty; `stem` starts its name. Aborts when no file can be made.
  explicit ScratchFile(const std::string& stem) {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) std::abort();
    std::random_device entropy;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::filesystem::path p = dir / (stem + "-" + std::to_string(entropy()));
      // "x": fails when the name is taken, so two workers never share a file.
      if (std::FILE* f = std::fopen(p.c_str(), "wbx")) {
        std::fclose(f);
        path_ = p;
      }
    }
    if (path_.empty()) std::abort();
  }
  ~ScratchFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Replaces the file's contents with `size` bytes at `data`. Aborts when it cannot.
  void write(const void* data, size_t size) const {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    if (std::fclose(f) != 0) std::abort();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace fuzz
