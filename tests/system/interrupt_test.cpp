// A program stopped by a signal while it writes an output leaves no file of ours behind,
// and a catchable signal ends it with 128 + the signal's number after the cleanup.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "scratch.h"

namespace {

using systest::Names;
using systest::ScratchFolder;
using Listing = std::vector<std::string>;

// A started child; one that a failed test leaves running is killed and reaped.
struct Child {
  pid_t pid = -1;
  int out = -1;  // the read end of its standard output

  Child(pid_t p, int o) : pid(p), out(o) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }
};

// Starts the output child with `args`; `ignore_hangup` starts it with SIGHUP ignored, as
// nohup does.
std::unique_ptr<Child> Start(const std::vector<std::string>& args, bool ignore_hangup = false) {
  int fds[2];
  if (pipe(fds) != 0) return std::make_unique<Child>(-1, -1);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    if (ignore_hangup) signal(SIGHUP, SIG_IGN);
    std::vector<char*> argv;
    std::string program = PLX_OUTPUT_CHILD;
    argv.push_back(&program[0]);
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  return std::make_unique<Child>(pid, fds[0]);
}

// Whether the child printed its "ready" line within 30 seconds.
bool WaitReady(const Child& child) {
  pollfd p = {child.out, POLLIN, 0};
  if (poll(&p, 1, 30000) != 1) return false;
  char line[6] = {};
  return read(child.out, line, sizeof line) == 6 && std::string(line, 6) == "ready\n";
}

// Sends `sig` to the child and returns its wait status once it ends (killed after 30
// seconds if it does not). Under ThreadSanitizer the signal is sent again each second: its
// runtime takes a signal into a queue of its own first, and on a loaded machine a signal
// so queued was seen never to reach the program's handler, the child then waiting for one
// until a second came.
int StopWith(Child& child, int sig) {
#if defined(__SANITIZE_THREAD__)
  constexpr bool kResend = true;
#else
  constexpr bool kResend = false;
#endif
  int status = 0;
  if (kill(child.pid, sig) != 0) ADD_FAILURE() << "kill: " << std::strerror(errno);
  for (int waited = 1; waitpid(child.pid, &status, WNOHANG) == 0; ++waited) {
    if (waited == 3000) kill(child.pid, SIGKILL);
    if (kResend && waited % 100 == 0 && waited < 3000) kill(child.pid, sig);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  child.pid = -1;
  return status;
}

struct Case {
  const char* mode;  // "unnamed" or "named"
  int sig;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.mode << " " << sigabbrev_np(c.sig);
}

std::string CaseName(const ::testing::TestParamInfo<Case>& p) {
  return std::string(p.param.mode) + "_" + sigabbrev_np(p.param.sig);
}

const Case kCatchable[] = {{"unnamed", SIGINT}, {"unnamed", SIGTERM}, {"unnamed", SIGHUP},
                           {"named", SIGINT},   {"named", SIGTERM},   {"named", SIGHUP}};

// While the output is being written; SIGKILL too where the file has no name.
class Writing : public ::testing::TestWithParam<Case> {};
INSTANTIATE_TEST_SUITE_P(Signals, Writing,
                         ::testing::Values(kCatchable[0], kCatchable[1], kCatchable[2],
                                           Case{"unnamed", SIGKILL}, kCatchable[3], kCatchable[4],
                                           kCatchable[5]),
                         CaseName);

// At any point of the create-write-commit cycle; not SIGKILL, after which a name linked
// just before the rename may stay.
class Replacing : public ::testing::TestWithParam<Case> {};
INSTANTIATE_TEST_SUITE_P(Signals, Replacing, ::testing::ValuesIn(kCatchable), CaseName);

void ExpectEndedBy(int status, int sig) {
  if (sig == SIGKILL) {
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  } else {
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    ASSERT_EQ(WEXITSTATUS(status), 128 + sig);
  }
}

TEST_P(Writing, LeavesNoFile) {
  ScratchFolder dir;
  std::unique_ptr<Child> child = Start({GetParam().mode, "hold", dir / "out.png"});
  ASSERT_TRUE(WaitReady(*child));
  // Midway the named temporary is there to be seen (so the listing below would show a
  // leftover); an unnamed file has no name at all.
  const Listing midway = Names(dir.path());
  EXPECT_EQ(midway.size(), std::string(GetParam().mode) == "named" ? 1u : 0u);
  ExpectEndedBy(StopWith(*child, GetParam().sig), GetParam().sig);
  EXPECT_EQ(Names(dir.path()), Listing{});
}

TEST_P(Replacing, LeavesOnlyACompleteTarget) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer holds a signal back and runs its handler at a point of its own choosing,
  // not where the writers block and unblock signals, which is the timing this case aims at;
  // a child so delayed once hung in its handler. The release and ASan builds run it.
  GTEST_SKIP() << "signal timing differs under ThreadSanitizer";
#endif
  // Sixty children of three writing threads, each stopped after another delay, so that
  // the signals land all over the cycle, in the moments between linking and renaming too.
  ScratchFolder dir;
  const Listing targets = {"out0", "out1", "out2"};
  for (int round = 0; round < 60; ++round) {
    std::unique_ptr<Child> child = Start({GetParam().mode, "repeat", dir / "out"});
    ASSERT_TRUE(WaitReady(*child));
    std::this_thread::sleep_for(std::chrono::microseconds(round * 1733 % 6000));
    ASSERT_NO_FATAL_FAILURE(ExpectEndedBy(StopWith(*child, GetParam().sig), GetParam().sig));
    ASSERT_EQ(Names(dir.path()), targets) << "round " << round;
    for (const std::string& name : targets) {
      ASSERT_EQ(systest::ReadBytes(dir / name), std::string(4096, 'x'));
    }
  }
}

TEST(InterruptCleanup, LeavesAnIgnoredHangupIgnored) {
  ScratchFolder dir;
  std::unique_ptr<Child> child = Start({"named", "hold", dir / "out.png"}, true);
  ASSERT_TRUE(WaitReady(*child));
  ASSERT_EQ(kill(child->pid, SIGHUP), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int status = 0;
  EXPECT_EQ(waitpid(child->pid, &status, WNOHANG), 0) << "ended by an ignored SIGHUP";
  ExpectEndedBy(StopWith(*child, SIGTERM), SIGTERM);
  EXPECT_EQ(Names(dir.path()), Listing{});
}

}  // namespace
