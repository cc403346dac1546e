// Running plexidoscope-render as a user does, from a shell, in a scratch folder of the
// test's own: its exit status and both outputs; and the depth pictures it is fed.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_dir.h"
#include "test_png.h"

namespace clitest {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // the exit status; 128 + n for a process ended by signal n
  std::string out, err;
};

// The file's bytes; empty when it cannot be read.
inline std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// `s` as one word of a shell command, whatever it holds.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The text's lines, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// The folder's entries' names, sorted, hidden ones included.
inline std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A smooth dome of depth, w x h, as ARGB with the grey in all three channels.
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

// A depth picture as ARGB whose channels differ from each other and from pixel to pixel:
// the grey a reader makes of it is its own rule's, not any one channel's.
inline uint32_t Varied(int x, int y) {
  const uint32_t r = (x * 7 + y * 3) & 0xFF, g = (x * 13 + y) & 0xFF, b = (x + y * 11) & 0xFF;
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// A test with a scratch folder of its own, made empty before it and removed after it.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testdir::ForThisTest("plx_render");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The path of `name` in the scratch folder.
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

  // Runs the program with `args`, already quoted where needed, as Shell does.
  Outcome Render(const std::string& args, const std::string& stdinPath = "/dev/null") {
    return Shell("\"$R\" " + args, stdinPath);
  }

  fs::path dir_;
};

}  // namespace clitest
