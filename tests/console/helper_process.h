// Starting the console helper program and following its status file.
#pragma once

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace plx::console::testing {

// A fresh, empty file path under the temporary folder.
inline std::string TempPath(const std::string& stem) {
  static int counter = 0;
  std::string p = "/tmp/plx_console_" + stem + "_" + std::to_string(::getpid()) + "_" +
                  std::to_string(++counter);
  std::remove(p.c_str());
  return p;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Waits until `file` holds a line starting with `word`; false after timeout_ms.
inline bool WaitForLine(const std::string& file, const std::string& word, int timeout_ms = 20000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    std::istringstream lines(ReadFile(file));
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind(word, 0) == 0) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Starts argv[0] with the terminal `slave` as its standard streams: as the leader of a new
// session that has it as controlling terminal, or (as_job) as a job of the test's own
// session, in its own process group, so that job control can stop it. The helper starts
// with every signal at its default action and none blocked, as from an interactive shell:
// a run started in the background (where the shell ignores SIGINT and SIGQUIT) must not
// hand it dispositions that the console keeps on purpose.
inline pid_t SpawnOnTerminal(int slave, const std::vector<std::string>& args, bool as_job = false) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (as_job) {
    ::setpgid(0, 0);
  } else {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
  }
  ::dup2(slave, 0);
  ::dup2(slave, 1);
  ::dup2(slave, 2);
  if (slave > 2) ::close(slave);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// Waits for the child to end (killing it after timeout_ms); returns its wait status.
inline int WaitChild(pid_t pid, int timeout_ms = 20000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace plx::console::testing
