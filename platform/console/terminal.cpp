#include "console/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plx::console {

namespace {

constexpr int kOut = 1;
constexpr int kIn = 0;

// Never destroyed: the exit handler and the writer thread may still use it while static
// objects are being torn down.
std::mutex& StateMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

// ---- state, guarded by StateMutex
bool g_captured = false;
bool g_alt = false;
bool g_cursor_hidden = false;
bool g_want_line = true, g_want_echo = true, g_want_processed = true;
void (*g_before_exit)() = nullptr;

// ---- what the signal path reads (prepared under StateMutex)
struct termios g_saved;
std::atomic<bool> g_saved_valid{false};
std::atomic<bool> g_termios_changed{false};
char g_restore[2][128];
std::atomic<int> g_restore_len[2];
std::atomic<int> g_restore_idx{0};
// What takes the terminal over again after a stop: the bytes, and the termios we had set.
char g_reenter[2][128];
std::atomic<int> g_reenter_len[2];
struct termios g_applied[2];
std::atomic<bool> g_applied_valid[2];
std::atomic<bool> g_stopped{false};
std::atomic<bool> g_redraw{false};
struct sigaction g_old_tstp;
bool g_tstp_installed = false;

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT};
constexpr int kSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);
struct sigaction g_old_actions[kSignalCount];
bool g_handlers_installed = false;

// Frames go out through their own descriptor of the terminal. On a fatal signal the handler
// points it at /dev/null before it writes the restore bytes, so a writer thread still
// running cannot put a frame on the main screen in the moment before the process ends.
std::atomic<int> g_frame_fd{-1};
int g_null_fd = -1;

constexpr char kEnterAlt[] = "\x1b[?1049h\x1b[?7l\x1b[H\x1b[2J";
// The escape at the front ends any sequence a writer was cut off in.
constexpr char kLeaveAlt[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd pfd = {fd, POLLOUT, 0};
      if (::poll(&pfd, 1, 1000) < 0 && errno != EINTR) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Builds the bytes that undo what is changed now, into the buffer the signal path is not
// reading, then switches to it.
void PrepareRestoreLocked() {
  int next = 1 - g_restore_idx.load();
  char* buf = g_restore[next];
  size_t len = 0;
  auto add = [&](const char* s) {
    size_t n = std::strlen(s);
    if (len + n < sizeof(g_restore[0])) {
      std::memcpy(buf + len, s, n);
      len += n;
    }
  };
  if (g_alt) {
    add(kLeaveAlt);
  } else if (g_cursor_hidden) {
    add(kShowCursor);
  }
  g_restore_len[next].store(static_cast<int>(len));

  buf = g_reenter[next];
  len = 0;
  if (g_alt) add(kEnterAlt);
  if (g_cursor_hidden) add(kHideCursor);
  g_reenter_len[next].store(static_cast<int>(len));

  bool applied = g_termios_changed.load() && ::tcgetattr(kIn, &g_applied[next]) == 0;
  g_applied_valid[next].store(applied);
  g_restore_idx.store(next);
}

void RestoreFromSignal() {
  int frame_fd = g_frame_fd.load();
  if (frame_fd >= 0 && g_null_fd >= 0) ::dup2(g_null_fd, frame_fd);
  int idx = g_restore_idx.load();
  int len = g_restore_len[idx].load();
  if (len > 0) WriteAll(kOut, g_restore[idx], static_cast<size_t>(len));
  if (g_termios_changed.load() && g_saved_valid.load()) ::tcsetattr(kIn, TCSANOW, &g_saved);
}

void OnFatalSignal(int sig) {
  int saved_errno = errno;
  RestoreFromSignal();
  for (int i = 0; i < kSignalCount; ++i) {
    if (kFatalSignals[i] == sig) ::sigaction(sig, &g_old_actions[i], nullptr);
  }
  // Delivered once this handler returns, with the disposition the process had before.
  ::raise(sig);
  errno = saved_errno;
}

void OnStop(int sig) {
  int saved_errno = errno;
  // The system drops a stop aimed at an orphaned process group (nobody could continue
  // it); then the terminal stays as it is too. getsid and getpgid are bare system calls,
  // safe here like getppid.
  pid_t parent = ::getppid();
  if (::getsid(parent) != ::getsid(0) || ::getpgid(parent) == ::getpgrp()) {
    errno = saved_errno;
    return;
  }
  RestoreFromSignal();
  g_stopped.store(true);
  // Stop with the default action once this returns; continuing installs this handler again.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGTSTP, &dfl, nullptr);
  ::raise(sig);
  errno = saved_errno;
}

void OnContinue(int) {
  if (!g_stopped.exchange(false)) return;
  int saved_errno = errno;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTSTP, &sa, nullptr);
  int idx = g_restore_idx.load();
  if (g_applied_valid[idx].load()) ::tcsetattr(kIn, TCSANOW, &g_applied[idx]);
  int len = g_reenter_len[idx].load();
  if (len > 0) WriteAll(kOut, g_reenter[idx], static_cast<size_t>(len));
  int frame_fd = g_frame_fd.load();
  if (frame_fd >= 0) ::dup2(kOut, frame_fd);
  g_redraw.store(true);
  errno = saved_errno;
}

// Job control, unless the process already handles or ignores stopping itself.
void InstallStopHandlersLocked() {
  if (g_tstp_installed) return;
  g_tstp_installed = true;
  if (::sigaction(SIGTSTP, nullptr, &g_old_tstp) != 0) return;
  if ((g_old_tstp.sa_flags & SA_SIGINFO) || g_old_tstp.sa_handler != SIG_DFL) return;
  struct sigaction old_cont;
  if (::sigaction(SIGCONT, nullptr, &old_cont) != 0) return;
  if ((old_cont.sa_flags & SA_SIGINFO) || old_cont.sa_handler != SIG_DFL) return;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnStop;
  ::sigaction(SIGTSTP, &sa, nullptr);
  sa.sa_handler = OnContinue;
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGCONT, &sa, nullptr);
}

void RestoreLocked();

void OnExit() {
  void (*hook)() = nullptr;
  {
    std::lock_guard<std::mutex> lock(StateMutex());
    hook = g_before_exit;
  }
  if (hook != nullptr) hook();
  std::lock_guard<std::mutex> lock(StateMutex());
  RestoreLocked();
}

void InstallHandlersLocked() {
  if (g_handlers_installed) return;
  g_handlers_installed = true;
  std::atexit(OnExit);
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction old;
    if (::sigaction(kFatalSignals[i], nullptr, &old) != 0) continue;
    // A signal the process was told to ignore (nohup) stays ignored.
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) {
      g_old_actions[i] = old;
      continue;
    }
    g_old_actions[i] = old;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(kFatalSignals[i], &sa, nullptr);
  }
  InstallStopHandlersLocked();
}

bool AnythingChangedLocked() {
  return g_alt || g_cursor_hidden || g_termios_changed.load();
}

void CaptureLocked() {
  if (g_captured && AnythingChangedLocked()) return;
  struct termios t;
  if (::isatty(kIn) && ::tcgetattr(kIn, &t) == 0) {
    g_saved = t;
    g_saved_valid.store(true);
    g_want_line = (t.c_lflag & ICANON) != 0;
    g_want_echo = (t.c_lflag & ECHO) != 0;
    g_want_processed = (t.c_lflag & ISIG) != 0;
  } else {
    g_saved_valid.store(false);
    g_want_line = g_want_echo = g_want_processed = true;
  }
  g_captured = true;
  if (g_null_fd < 0) g_null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  InstallHandlersLocked();
  PrepareRestoreLocked();
}

void EnsureCapturedLocked() {
  if (!g_captured) CaptureLocked();
}

// Puts the wanted modes on fd 0, with echo held off in the alternate screen.
bool ApplyInputModesLocked() {
  if (!::isatty(kIn)) {
    errno = ENOTTY;
    return false;
  }
  struct termios t;
  if (::tcgetattr(kIn, &t) != 0) return false;
  struct termios want = t;
  auto set = [&](tcflag_t flag, bool on) {
    if (on) {
      want.c_lflag |= flag;
    } else {
      want.c_lflag &= ~flag;
    }
  };
  set(ICANON, g_want_line);
  set(ECHO, g_want_echo && !g_alt);
  set(ISIG, g_want_processed);
  if (!g_want_line) {
    // Byte-at-a-time reads once lines are off.
    want.c_cc[VMIN] = 1;
    want.c_cc[VTIME] = 0;
  }
  if (std::memcmp(&want, &t, sizeof t) == 0) return true;
  if (::tcsetattr(kIn, TCSANOW, &want) != 0) return false;
  g_termios_changed.store(true);
  return true;
}

void RestoreLocked() {
  if (!g_captured) return;
  if (g_alt) {
    WriteAll(kOut, kLeaveAlt, sizeof kLeaveAlt - 1);
  } else if (g_cursor_hidden) {
    WriteAll(kOut, kShowCursor, sizeof kShowCursor - 1);
  }
  g_alt = false;
  g_cursor_hidden = false;
  if (g_termios_changed.load() && g_saved_valid.load()) {
    ::tcsetattr(kIn, TCSANOW, &g_saved);
    g_want_line = (g_saved.c_lflag & ICANON) != 0;
    g_want_echo = (g_saved.c_lflag & ECHO) != 0;
    g_want_processed = (g_saved.c_lflag & ISIG) != 0;
  }
  g_termios_changed.store(false);
  PrepareRestoreLocked();
}

}  // namespace

bool TakeRedrawRequest() {
  return g_redraw.exchange(false);
}

bool OutputIsTerminal() {
  return ::isatty(kOut) == 1;
}
bool InputIsTerminal() {
  return ::isatty(kIn) == 1;
}

bool QueryTerminalSize(TerminalSize* size) {
  struct winsize ws;
  std::memset(&ws, 0, sizeof ws);
  if (::ioctl(kOut, TIOCGWINSZ, &ws) != 0) return false;
  if (ws.ws_col == 0 || ws.ws_row == 0) return false;
  size->cols = ws.ws_col;
  size->rows = ws.ws_row;
  size->xpixel = ws.ws_xpixel;
  size->ypixel = ws.ws_ypixel;
  return true;
}

void CaptureTerminal() {
  std::lock_guard<std::mutex> lock(StateMutex());
  CaptureLocked();
}

void SetAlternateScreen(bool on) {
  std::lock_guard<std::mutex> lock(StateMutex());
  EnsureCapturedLocked();
  if (on == g_alt) return;
  if (on) {
    // A fresh descriptor each time: fd 1 may have been replaced since the last showing.
    int fd = ::fcntl(kOut, F_DUPFD_CLOEXEC, 3);
    int old = g_frame_fd.exchange(fd);
    if (old >= 0) ::close(old);
    WriteAll(kOut, kEnterAlt, sizeof kEnterAlt - 1);
    g_alt = true;
  } else {
    WriteAll(kOut, kLeaveAlt, sizeof kLeaveAlt - 1);
    g_alt = false;
    g_cursor_hidden = false;
  }
  if (::isatty(kIn)) ApplyInputModesLocked();
  PrepareRestoreLocked();
}

bool AlternateScreenActive() {
  std::lock_guard<std::mutex> lock(StateMutex());
  return g_alt;
}

void SetCursorVisible(bool visible) {
  std::lock_guard<std::mutex> lock(StateMutex());
  EnsureCapturedLocked();
  if (visible == !g_cursor_hidden) return;
  if (visible) {
    WriteAll(kOut, kShowCursor, sizeof kShowCursor - 1);
  } else {
    WriteAll(kOut, kHideCursor, sizeof kHideCursor - 1);
  }
  g_cursor_hidden = !visible;
  PrepareRestoreLocked();
}

bool SetInputModes(bool line, bool echo, bool processed) {
  std::lock_guard<std::mutex> lock(StateMutex());
  EnsureCapturedLocked();
  bool old_line = g_want_line, old_echo = g_want_echo, old_processed = g_want_processed;
  g_want_line = line;
  g_want_echo = echo;
  g_want_processed = processed;
  if (ApplyInputModesLocked()) {
    PrepareRestoreLocked();
    return true;
  }
  int e = errno;
  g_want_line = old_line;
  g_want_echo = old_echo;
  g_want_processed = old_processed;
  errno = e;
  return false;
}

bool GetInputModes(bool* line, bool* echo, bool* processed) {
  std::lock_guard<std::mutex> lock(StateMutex());
  if (!::isatty(kIn)) return false;
  EnsureCapturedLocked();
  struct termios t;
  if (::tcgetattr(kIn, &t) != 0) return false;
  *line = (t.c_lflag & ICANON) != 0;
  *processed = (t.c_lflag & ISIG) != 0;
  // In the alternate screen the terminal's echo is held off on purpose; report the mode.
  *echo = g_alt ? g_want_echo : (t.c_lflag & ECHO) != 0;
  return true;
}

void RestoreTerminal() {
  std::lock_guard<std::mutex> lock(StateMutex());
  RestoreLocked();
}

bool WriteFrame(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(StateMutex());
  int fd = g_frame_fd.load();
  if (!g_alt || fd < 0) return false;
  return WriteAll(fd, bytes.data(), bytes.size());
}

void SetBeforeExitRestore(void (*hook)()) {
  std::lock_guard<std::mutex> lock(StateMutex());
  g_before_exit = hook;
}

}  // namespace plx::console
