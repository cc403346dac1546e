// Runs a piece of a test in a child process, for what must not touch the test process:
// resource limits, other users, mounts, signals.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace systest {

// Runs `body` in a forked child that ends with _exit(body's result & 0xFF). The child's
// exit status, or -1 when it did not exit normally.
inline int RunInChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body() & 0xFF);
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace systest
