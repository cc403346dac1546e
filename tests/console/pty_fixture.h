// Puts a pseudo terminal in place of the test's standard input and output, so the console
// calls see a terminal whose size and modes the test controls and whose output it reads.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace plx::console::testing {

class Pty {
 public:
  // Opens a pair with the given size; ok() tells whether it worked.
  Pty(int cols, int rows) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const char* name = ::ptsname(master_);
    if (name == nullptr) return;
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) return;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    Resize(cols, rows);
  }
  ~Pty() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int master() const { return master_; }
  int slave() const { return slave_; }

  void Resize(int cols, int rows, int xpixel = 0, int ypixel = 0) {
    struct winsize ws = {};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_xpixel = static_cast<unsigned short>(xpixel);
    ws.ws_ypixel = static_cast<unsigned short>(ypixel);
    ::ioctl(slave_, TIOCSWINSZ, &ws);
  }

  struct termios Termios() const {
    struct termios t = {};
    ::tcgetattr(slave_, &t);
    return t;
  }

  // Reads what the terminal was sent until output() holds `needle` (true) or timeout_ms
  // passed. Everything read is appended to output().
  bool ReadUntil(const std::string& needle, int timeout_ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (output_.find(needle) != std::string::npos) return true;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) return false;
      struct pollfd pfd = {master_, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(left > 100 ? 100 : left)) > 0) Drain();
    }
  }

  // Reads whatever has arrived within `grace_ms` of quiet.
  void Settle(int grace_ms = 200) {
    for (;;) {
      struct pollfd pfd = {master_, POLLIN, 0};
      if (::poll(&pfd, 1, grace_ms) <= 0) return;
      if (!Drain()) return;
    }
  }

  std::string& output() { return output_; }
  // Forgets what was read so far and returns it.
  std::string Take() {
    Settle(20);
    std::string s;
    s.swap(output_);
    return s;
  }

  // Types bytes into the terminal.
  void Type(const std::string& s) { (void)!::write(master_, s.data(), s.size()); }

 private:
  bool Drain() {
    char buf[4096];
    bool any = false;
    for (;;) {
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return any;
      output_.append(buf, static_cast<size_t>(n));
      any = true;
    }
  }

  int master_ = -1;
  int slave_ = -1;
  std::string output_;
};

// Swaps fd 0 and fd 1 for the pty's slave for the lifetime of the object.
class StdioOnPty {
 public:
  explicit StdioOnPty(const Pty& pty) {
    saved_in_ = ::dup(0);
    saved_out_ = ::dup(1);
    ::dup2(pty.slave(), 0);
    ::dup2(pty.slave(), 1);
  }
  ~StdioOnPty() {
    ::dup2(saved_in_, 0);
    ::dup2(saved_out_, 1);
    ::close(saved_in_);
    ::close(saved_out_);
  }

 private:
  int saved_in_, saved_out_;
};

}  // namespace plx::console::testing
