// The demo program under its own X server: after a few seconds its window shows the grid.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "test_dir.h"

namespace {

// Starts a program with arguments; returns its pid, or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::string& display = "") {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  unsetenv("QT_QPA_PLATFORM");
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Ends a child we started and collects it; returns its exit status.
int Stop(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
  }
  return status;
}

class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buf[16] = {};
    ssize_t n = read(fds[0], buf, sizeof(buf) - 1);
    close(fds[0]);
    if (n > 0) display = ":" + std::string(buf, buf + n - (buf[n - 1] == '\n' ? 1 : 0));
  }
  ~XServer() {
    if (pid > 0) Stop(pid);
  }
  pid_t pid = -1;
  std::string display;
};

TEST(GraphicsDemo, ItsWindowShowsTheGrid) {
  XServer x;
  ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
  // It quits by itself, so that its own shutdown is checked too.
  pid_t demo = Spawn({KCPP_DEMO_PATH, "--seconds", "12"}, x.display);
  ASSERT_GT(demo, 0);

  // Raw RGB of the whole screen; poll until the chart is there (a loaded machine may be slow).
  // Named per process and test, so that two runs at once never read each other's picture.
  std::string shot = testdir::ForThisTest("kcpp_demo_shot").string() + ".rgb";
  int grid = 0, background = 0;
  for (int attempt = 0; attempt < 22 && (grid < 2000 || background < 20000); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    pid_t grab = Spawn({"import", "-window", "root", "-depth", "8", "rgb:" + shot}, x.display);
    int status = 0;
    waitpid(grab, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) continue;
    std::ifstream in(shot, std::ios::binary);
    std::vector<unsigned char> rgb((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    grid = background = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
      if (rgb[i] == 52 && rgb[i + 1] == 64 && rgb[i + 2] == 92) ++grid;  // the grid lines
      if (rgb[i] == 16 && rgb[i + 1] == 20 && rgb[i + 2] == 34) ++background;
    }
  }
  std::remove(shot.c_str());
  int status = 0;
  waitpid(demo, &status, 0);
  EXPECT_GE(grid, 2000);
  EXPECT_GE(background, 20000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
