// The console program in a real terminal (tmux): its window's colour shows as 24-bit
// half blocks, and the main screen's text comes back when it closes its buffer or is
// killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "helper_process.h"

namespace plx::console {
namespace {

using namespace testing;

constexpr char kMainText[] = "plx main screen text";
constexpr char kColour[] = "3366cc";
constexpr char kColourSgr[] = "2;51;102;204";  // as 38;2;... or 48;2;...

std::string RunCapture(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Lines of the capture that carry at least one block.
size_t LinesWithBlocks(const std::string& capture) {
  size_t n = 0;
  for (size_t pos = 0; pos < capture.size();) {
    size_t nl = capture.find('\n', pos);
    if (nl == std::string::npos) nl = capture.size();
    if (capture.find("\xe2\x96\x80", pos) < nl) ++n;
    pos = nl + 1;
  }
  return n;
}

// Each "client WxH" line of the status file, in order.
std::vector<std::pair<int, int>> ClientSizes(const std::string& status) {
  std::vector<std::pair<int, int>> out;
  std::istringstream lines(status);
  std::string line;
  int w, h;
  while (std::getline(lines, line)) {
    if (std::sscanf(line.c_str(), "client %dx%d", &w, &h) == 2) out.emplace_back(w, h);
  }
  return out;
}

class ConsoleInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    socket_ = "plxcon" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    status_ = TempPath("tmux_status");
    go_ = TempPath("tmux_go");
    script_ = TempPath("tmux_script");
    // The pane first shows a line of text on the main screen, then waits for the test
    // before it becomes the console program.
    std::ofstream s(script_);
    s << "#!/bin/sh\nprintf '%s\\n' '" << kMainText << "'\n"
      << "while [ ! -e '" << go_ << "' ]; do sleep 0.05; done\n"
      << "exec '" << PLX_CONSOLE_FILL << "' " << kColour << " '" << status_ << "'\n";
    s.close();
    ::chmod(script_.c_str(), 0755);
    ASSERT_EQ(Tmux("-f /dev/null new-session -d -s t -x 80 -y 24 '" + script_ + "'"), 0);
    Tmux("set-option -t t remain-on-exit on");
    ASSERT_TRUE(WaitForPane([](const std::string& p) {
      return p.find(kMainText) != std::string::npos;
    })) << Capture();
    before_ = Capture();
  }
  void TearDown() override {
    Tmux("kill-server");
    for (const std::string& p : {status_, go_, script_}) std::remove(p.c_str());
  }

  // Our own server, even when the tests themselves run inside tmux.
  std::string Command() const { return "env -u TMUX tmux -L " + socket_ + " "; }

  int Tmux(const std::string& args) {
    return std::system((Command() + args + " >/dev/null 2>&1").c_str());
  }
  // The visible pane; with_history adds the lines scrolled off its top.
  std::string Capture(bool with_history = false) {
    return RunCapture(Command() + "capture-pane -e -p -t t" + (with_history ? " -S -100" : ""));
  }

  template <class Pred>
  bool WaitForPane(Pred pred, bool with_history = false, int timeout_ms = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      last_ = Capture(with_history);
      if (pred(last_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  static bool ShowsColour(const std::string& p) {
    return p.find("38;" + std::string(kColourSgr)) != std::string::npos ||
           p.find("48;" + std::string(kColourSgr)) != std::string::npos;
  }

  // Starts the program and waits until the pane shows the window's colour.
  void StartProgram() {
    std::ofstream(go_).put('\n');
    ASSERT_TRUE(WaitForLine(status_, "ready")) << ReadFile(status_);
    ASSERT_TRUE(WaitForPane(ShowsColour)) << last_;
    EXPECT_EQ(last_.find(kMainText), std::string::npos) << "the picture replaces the text";
    EXPECT_NE(last_.find("\xe2\x96\x80"), std::string::npos);
  }

  // The main screen as it was before the program: the text and none of the picture. The
  // history counts too: tmux's own "Pane is dead" line, written at the bottom of a pane
  // whose program ended, can scroll the text off the top.
  void ExpectMainScreenBack() {
    ASSERT_TRUE(WaitForPane(
        [](const std::string& p) {
          return p.find(kMainText) != std::string::npos && !ShowsColour(p);
        },
        true))
        << last_;
    EXPECT_EQ(last_.find("\xe2\x96\x80"), std::string::npos);
  }

  std::string socket_, status_, go_, script_;
  std::string before_, last_;
};

TEST_F(ConsoleInTmux, PictureShowsAndClosingBringsTheTextBack) {
  EXPECT_FALSE(ShowsColour(before_));
  StartProgram();
  // The first colour can show while the terminal is still drawing the frame's lower lines.
  EXPECT_TRUE(WaitForPane([](const std::string& p) { return LinesWithBlocks(p) == 24u; }))
      << "the whole pane is the picture: " << last_;

  // A new colour replaces the old one.
  Tmux("send-keys -t t 'fill ff8000' Enter");
  ASSERT_TRUE(WaitForLine(status_, "filled")) << ReadFile(status_);
  ASSERT_TRUE(WaitForPane([](const std::string& p) {
    return p.find("2;255;128;0") != std::string::npos && !ShowsColour(p);
  })) << last_;

  Tmux("send-keys -t t close Enter");
  ASSERT_TRUE(WaitForLine(status_, "closed")) << ReadFile(status_);
  ExpectMainScreenBack();
  Tmux("send-keys -t t exit Enter");
}

TEST_F(ConsoleInTmux, ResizedTerminalResizesTheWindow) {
  StartProgram();
  Tmux("resize-window -t t -x 100 -y 30");
  ASSERT_TRUE(WaitForPane([](const std::string& p) { return LinesWithBlocks(p) == 30; })) << last_;
  // The client area follows, keeping the size of a cell.
  Tmux("send-keys -t t size Enter");
  std::vector<std::pair<int, int>> sizes;
  for (int i = 0; i < 200 && sizes.size() < 2; ++i) {
    sizes = ClientSizes(ReadFile(status_));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(sizes.size(), 2u) << ReadFile(status_);
  EXPECT_EQ(sizes[0].first * 100, sizes[1].first * 80);
  EXPECT_EQ(sizes[0].second * 30, sizes[1].second * 24);
}

TEST_F(ConsoleInTmux, KilledProgramBringsTheTextBack) {
  StartProgram();
  std::string pid_text = RunCapture(Command() + "display-message -p -t t '#{pane_pid}'");
  pid_t pid = static_cast<pid_t>(std::atoi(pid_text.c_str()));
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ExpectMainScreenBack();
}

}  // namespace
}  // namespace plx::console
