// Running plexidoscope-render as a user does, from a shell, in a scratch folder of the
// test's own: its exit status and both outputs.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "test_png.h"

namespace clitest {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // the exit status; 128 + n for a process ended by signal n
  std::string out, err;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A smooth dome of depth as ARGB, grey in all three channels.
inline uint32_t Dome(int x, int y, int w, int h) {
  const double dx = (x - w / 2.0) / (w / 2.0), dy = (y - h / 2.0) / (h / 2.0);
  const double r2 = dx * dx + dy * dy;
  const int g = r2 >= 1 ? 0 : (int)(255 * std::sqrt(1 - r2));
  return 0xFF000000u | (uint32_t)g * 0x010101u;
}

inline void WriteDomePng(const std::string& path, int w, int h) {
  testpng::WriteFile(path,
                     testpng::Encode(w, h, [w, h](int x, int y) { return Dome(x, y, w, h); }));
}

// The folder's entries' names, sorted, hidden ones included.
inline std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("plx-cli-" + std::to_string(getpid()) + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }

  // Runs `script` with bash in the scratch folder; "$R" is the program. Standard input is
  // `stdinPath`.
  Outcome Shell(const std::string& script, const std::string& stdinPath = "/dev/null") {
    Outcome r;
    const std::string out = P(".stdout"), err = P(".stderr");
    const std::string cmd = "cd " + Quote(dir_.string()) + " && R=" + Quote(PLX_RENDER_BIN) +
                            " bash -c " + Quote(script) + " < " + Quote(stdinPath) + " > " +
                            Quote(out) + " 2> " + Quote(err);
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    fs::remove(out);
    fs::remove(err);
    return r;
  }
  fs::path dir_;
};

}  // namespace clitest
