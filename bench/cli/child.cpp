/*
 * Runs a pipeline of processes and times it from just before the first fork until the last one is
 * reaped. Run opens the end files, forks the stages from left to right with a pipe between
 * neighbours, and puts them in one process group so that a single signal can reach them together.
 * It then reads their shared standard error to its end, noting when a watched folder entry or line
 * first shows, and lastly collects exit statuses and peak memory with wait4.
 */
#include "child.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kTailBytes = 8192;

double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A folder that cannot be opened counts as empty, so the caller simply looks again. Skipping names
// with a leading dot also passes over "." and "..".
bool FolderHasVisibleEntry(const std::string& folder) {
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

// In the child: the streams on their descriptors, then the program. Only calls that are
// safe between fork and exec.
[[noreturn]] void BecomeStage(const Words& words, pid_t group, int in, int out, int err) {
  // The first stage comes with group 0, which makes it the leader of a new group named by its own
  // pid; later stages join that pid.
  setpgid(0, group);
  // dup2 leaves the copies without close-on-exec, so 0, 1 and 2 survive the exec while the
  // originals close. No stage then holds a stray pipe end that would delay another's end of file.
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  const char* why = strerror(errno);
  (void)!write(2, argv[0], strlen(argv[0]));
  (void)!write(2, ": ", 2);
  (void)!write(2, why, strlen(why));
  (void)!write(2, "\n", 1);
  // _exit skips the atexit handlers inherited from the parent; a plain exit here would run
  // bench_cli's handler and delete the scratch folder under the running benchmark.
  _exit(127);
}

}  // namespace

Outcome Run(const Launch& launch) {
  Outcome result;
  int errPipe[2];
  if (launch.stages.empty() || pipe2(errPipe, O_CLOEXEC) != 0) {
    result.status = "not started";
    return result;
  }
  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  int in = launch.input.empty() ? devNull : open(launch.input.c_str(), O_RDONLY | O_CLOEXEC);
  const int finalOut = launch.output.empty() ? devNull
                                             : open(launch.output.c_str(),
                                                    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || finalOut < 0) {
    result.status = "cannot open " + (in < 0 ? launch.input : launch.output);
    for (int fd : {in, finalOut})
      if (fd >= 0 && fd != devNull) close(fd);
    for (int fd : {devNull, errPipe[0], errPipe[1]}) close(fd);
    return result;
  }

  const Clock::time_point t0 = Clock::now();
  std::vector<pid_t> pids;
  pid_t group = 0;
  for (size_t i = 0; i < launch.stages.size(); ++i) {
    int link[2] = {-1, -1};
    const bool last = i + 1 == launch.stages.size();
    // Leaving the loop early makes pids shorter than the stages, which is what later turns the
    // result into "not started".
    if (!last && pipe2(link, O_CLOEXEC) != 0) break;
    const pid_t pid = fork();
    if (pid == 0) BecomeStage(launch.stages[i], group, in, last ? finalOut : link[1], errPipe[1]);
    if (pid > 0) {
      // Both sides set the group, so that it holds before either goes on.
      setpgid(pid, group);
      if (group == 0) group = pid;
      pids.push_back(pid);
    }
    // The parent keeps no pipe end that a stage has taken over: a leftover write end would keep
    // the next stage waiting for input that never ends.
    if (in != devNull) close(in);
    in = -1;
    if (!last) {
      close(link[1]);
      in = link[0];
    }
    if (pid < 0) break;
  }
  if (in >= 0 && in != devNull) close(in);
  if (finalOut != devNull) close(finalOut);
  close(devNull);
  // Without this close the parent would hold a writer on its own pipe, and the read loop would run
  // on to the deadline.
  close(errPipe[1]);

  // Standard error until every process has closed it, that is until they have all ended.
  std::string partial;
  bool lineSeen = launch.watchLine.empty(), folderSeen = launch.watchFolder.empty();
  for (;;) {
    const double left = launch.deadline - Since(t0);
    if (left <= 0) {
      // A negative pid signals the whole group. The killed processes are still reaped below.
      if (group > 0) kill(-group, SIGKILL);
      result.timedOut = true;
      break;
    }
    // Watching the folder means looking often; otherwise the pipe's end wakes the wait.
    const int waitMs = !folderSeen ? 1 : (int)std::min(1000.0, left * 1000 + 1);
    // The extra millisecond in waitMs stops a last fraction from being cut to a zero wait: 0.0004
    // s left gives 1.4, so 1 ms.
    pollfd p{errPipe[0], POLLIN, 0};
    const int ready = poll(&p, 1, waitMs);
    // Looked at before the poll result is tested, since a picture may appear while nothing is
    // written to standard error.
    if (!folderSeen && FolderHasVisibleEntry(launch.watchFolder)) {
      folderSeen = true;
      const double t = Since(t0);
      if (result.firstSeconds < 0 || t < result.firstSeconds) result.firstSeconds = t;
    }
    if (ready <= 0) continue;
    char buffer[65536];
    const ssize_t got = read(errPipe[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.errorTail.append(buffer, (size_t)got);
    // Trimming only past twice the limit saves moving the text on each read: 16000 bytes plus 1000
    // more exceed 16384 and are cut to the last 8192.
    if (result.errorTail.size() > 2 * kTailBytes)
      result.errorTail.erase(0, result.errorTail.size() - kTailBytes);
    if (!lineSeen) {
      // Lines are looked at whole, so a line split over two reads still counts.
      partial.append(buffer, (size_t)got);
      const size_t end = partial.rfind('\n');
      // Reads of "p1 -" and then "> x\nq" are searched once as "p1 -> x", and "q" stays behind for
      // the next read.
      if (end != std::string::npos) {
        if (partial.substr(0, end).find(launch.watchLine) != std::string::npos) {
          lineSeen = true;
          const double t = Since(t0);
          if (result.firstSeconds < 0 || t < result.firstSeconds) result.firstSeconds = t;
        }
        partial.erase(0, end + 1);
      }
    }
  }
  close(errPipe[0]);

  bool allZero = pids.size() == launch.stages.size();
  for (pid_t pid : pids) {
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.maxRssKib = std::max(result.maxRssKib, (long)usage.ru_maxrss);
    const bool zero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // allZero is still true only until the first failure, so later stages cannot overwrite its
    // status.
    if (!zero && allZero) {
      result.status = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                        : "signal " + std::to_string(WTERMSIG(status));
    }
    allZero = allZero && zero;
  }
  result.seconds = Since(t0);
  if (result.status.empty()) result.status = allZero ? "exit 0" : "not started";
  if (result.timedOut)
    result.status = "killed after " + std::to_string((int)launch.deadline) + " s";
  result.ok = allZero && !result.timedOut;
  if (result.errorTail.size() > kTailBytes)
    result.errorTail.erase(0, result.errorTail.size() - kTailBytes);
  return result;
}

std::string Describe(const Launch& launch) {
  std::string s;
  for (size_t i = 0; i < launch.stages.size(); ++i) {
    if (i > 0) s += " | ";
    for (size_t k = 0; k < launch.stages[i].size(); ++k)
      s += (k > 0 ? " " : "") + launch.stages[i][k];
  }
  if (!launch.input.empty()) s += " < " + launch.input;
  if (!launch.output.empty()) s += " > " + launch.output;
  return s;
}

}  // namespace cli
