// The terminal comes back as it was however the console program ends: closing its screen
// buffer, normal exit, or a fatal signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "helper_process.h"
#include "pty_fixture.h"

namespace plx::console {
namespace {

using namespace testing;

constexpr char kEnterAlt[] = "\x1b[?1049h";
constexpr char kLeaveAlt[] = "\x1b[?1049l";
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kHalfBlock[] = "\xe2\x96\x80";

class ConsoleProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    before_ = pty_.Termios();
    status_ = TempPath("status");
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      WaitChild(pid_);
    }
    std::remove(status_.c_str());
  }

  // Starts the helper and waits until it has taken over the terminal.
  void Start(bool window, bool as_job = false) {
    std::vector<std::string> args = {PLX_CONSOLE_FILL, "3366cc", status_};
    if (!window) args.push_back("--no-window");
    pid_ = SpawnOnTerminal(pty_.slave(), args, as_job);
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(WaitForLine(status_, "ready")) << ReadFile(status_);
    ASSERT_TRUE(pty_.ReadUntil(kEnterAlt));
    if (window) {
      ASSERT_TRUE(pty_.ReadUntil(kHalfBlock)) << "the window is drawn";
    }
    struct termios t = pty_.Termios();
    EXPECT_FALSE(t.c_lflag & ECHO) << "held off while the picture shows";
  }

  int Finish() {
    int status = WaitChild(pid_);
    pid_ = -1;
    pty_.Settle(100);
    return status;
  }

  // The terminal is as it was: the last thing sent leaves the alternate screen after all
  // drawing, the cursor is shown, and the modes are the ones found at the start.
  void ExpectGivenBack() {
    const std::string& out = pty_.output();
    size_t leave = out.rfind(kLeaveAlt);
    ASSERT_NE(leave, std::string::npos);
    EXPECT_GT(leave, out.rfind(kEnterAlt));
    size_t last_block = out.rfind(kHalfBlock);
    if (last_block != std::string::npos) {
      EXPECT_LT(last_block, leave) << "nothing drawn after the main screen came back";
    }
    EXPECT_NE(out.find(kShowCursor, out.rfind(kEnterAlt)), std::string::npos);
    struct termios after = pty_.Termios();
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
  }

  Pty pty_{80, 24};
  struct termios before_ = {};
  std::string status_;
  pid_t pid_ = -1;
};

constexpr bool kWindow = true;

TEST_F(ConsoleProgram, ClosingTheBufferGivesTheTerminalBack) {
  Start(kWindow);
  pty_.Type("close\n");
  ASSERT_TRUE(WaitForLine(status_, "closed")) << ReadFile(status_);
  ASSERT_TRUE(pty_.ReadUntil(kLeaveAlt));
  pty_.Settle(300);  // a late frame would show up here
  ExpectGivenBack();
  pty_.Type("exit\n");
  int status = Finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ConsoleProgram, NormalExitGivesTheTerminalBack) {
  Start(kWindow);
  pty_.Type("exit\n");
  int status = Finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ExpectGivenBack();
}

TEST_F(ConsoleProgram, FatalSignalsGiveTheTerminalBackAndStillKill) {
  struct Case {
    int sig;
    bool window;
  } cases[] = {{SIGTERM, kWindow}, {SIGINT, false},  {SIGHUP, false},
               {SIGQUIT, false},   {SIGABRT, false}, {SIGSEGV, kWindow}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    pty_.output().clear();
    std::remove(status_.c_str());
    Start(c.window);
    ASSERT_EQ(::kill(pid_, c.sig), 0);
    int status = Finish();
    if (c.sig == SIGSEGV && !WIFSIGNALED(status)) {
      // A sanitizer's own handler reports the fault and exits with an error instead.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.sig) << "the default action still happens";
    }
    ExpectGivenBack();
    if (HasFatalFailure()) return;
  }
}

// Waits until the child is stopped; false when it ends or timeout_ms pass first.
bool WaitStopped(pid_t pid, int timeout_ms = 20000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (r == pid) return WIFSTOPPED(status);
    if (r < 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(ConsoleProgram, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  Start(kWindow, true);
  pty_.output().clear();
  ASSERT_EQ(::kill(pid_, SIGTSTP), 0);
  ASSERT_TRUE(WaitStopped(pid_));
  ASSERT_TRUE(pty_.ReadUntil(kLeaveAlt));
  EXPECT_EQ(pty_.Termios().c_lflag, before_.c_lflag) << "the shell gets its modes back";

  pty_.output().clear();
  ASSERT_EQ(::kill(pid_, SIGCONT), 0);
  ASSERT_TRUE(pty_.ReadUntil(kEnterAlt));
  ASSERT_TRUE(pty_.ReadUntil(kHalfBlock)) << "the picture is drawn again";
  EXPECT_FALSE(pty_.Termios().c_lflag & ECHO);

  pty_.Type("exit\n");
  int status = Finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ExpectGivenBack();
}

}  // namespace
}  // namespace plx::console
