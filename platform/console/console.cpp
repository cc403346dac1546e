// Console handles, screen buffers, cursor and modes on the terminal of fd 0 / fd 1.
//
// Standard output and standard error share one screen buffer, the terminal's main screen.
// Every created buffer is shown on the alternate screen; only one buffer is active.

#include "win32/console.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "console/console_internal.h"
#include "console/terminal.h"
#include "core/fault.h"
#include "kernel/kernel_handles.h"
#include "win32/error.h"

namespace plx::console {

namespace {

constexpr DWORD kInputModeBits = 0x03FF;
constexpr DWORD kOutputModeBits = 0x001F;
constexpr DWORD kTermiosInputBits = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
// A new console's input mode: everything on except window and VT input.
constexpr DWORD kDefaultOtherInputBits = ENABLE_MOUSE_INPUT | ENABLE_INSERT_MODE |
                                         ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS |
                                         ENABLE_AUTO_POSITION;
constexpr DWORD kDefaultOutputMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
constexpr SHORT kMaxCoord = 0x7fff;

struct ScreenBuffer {
  bool original = false;  // the main screen behind standard output and error
  COORD size = {0, 0};    // {0, 0}: follows the window
  CONSOLE_CURSOR_INFO cursor = {25, TRUE};
  DWORD output_mode = kDefaultOutputMode;
  bool closed = false;
};

std::mutex& ConsoleMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

// ---- guarded by ConsoleMutex
std::shared_ptr<ScreenBuffer>& OriginalBuffer() {
  static auto* b = new std::shared_ptr<ScreenBuffer>;
  return *b;
}
std::shared_ptr<ScreenBuffer>& ActiveBuffer() {
  static auto* b = new std::shared_ptr<ScreenBuffer>;
  return *b;
}
DWORD g_other_input_bits = kDefaultOtherInputBits;
HANDLE g_std_handles[3] = {nullptr, nullptr, nullptr};

std::shared_ptr<ScreenBuffer> OriginalLocked() {
  auto& b = OriginalBuffer();
  if (!b) {
    b = std::make_shared<ScreenBuffer>();
    b->original = true;
  }
  return b;
}

// A standard stream; console calls on it work while its descriptor is a terminal. Reading
// and writing go to the descriptor whatever it is, so a redirected stream still works with
// ReadFile and WriteFile.
class StdStream : public KernelObject {
 public:
  explicit StdStream(int fd) : fd_(fd) {}
  int fd() const { return fd_; }
  bool is_input() const { return fd_ == 0; }
  bool is_terminal() const { return ::isatty(fd_) == 1; }

  bool close() override { return true; }  // the process keeps its stream
  bool write(const void* data, DWORD size, DWORD* done) override {
    *done = 0;
    const char* p = static_cast<const char*>(data);
    while (*done < size) {
      ssize_t n = ::write(fd_, p + *done, size - *done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
        return false;
      }
      *done += static_cast<DWORD>(n);
    }
    return true;
  }
  bool read(void* data, DWORD size, DWORD* done) override {
    *done = 0;
    for (;;) {
      ssize_t n = ::read(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        SetLastError(ERROR_READ_FAULT);
        return false;
      }
      *done = static_cast<DWORD>(n);
      return true;
    }
  }
  bool flush() override {
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    return true;
  }

 private:
  int fd_;
};

class CreatedBuffer : public KernelObject {
 public:
  explicit CreatedBuffer(std::shared_ptr<ScreenBuffer> b) : buffer(std::move(b)) {}
  bool close() override;
  std::shared_ptr<ScreenBuffer> buffer;
};

// The terminal's size as the console's window, in cells; false without a terminal.
bool WindowCells(COORD* cells) {
  TerminalSize ts;
  if (!QueryTerminalSize(&ts)) return false;
  cells->X = static_cast<SHORT>(std::min(ts.cols, static_cast<int>(kMaxCoord)));
  cells->Y = static_cast<SHORT>(std::min(ts.rows, static_cast<int>(kMaxCoord)));
  return true;
}

// A buffer is never smaller than its window: a terminal that grows takes the buffer along.
COORD BufferSize(const ScreenBuffer& b, COORD window) {
  return COORD{std::max(b.size.X, window.X), std::max(b.size.Y, window.Y)};
}

// The screen buffer behind an output handle (standard output/error or a created buffer),
// or null with ERROR_INVALID_HANDLE. Standard streams count only while they are terminals.
std::shared_ptr<ScreenBuffer> OutputBufferLocked(HANDLE h) {
  if (auto s = find_kernel_object_as<StdStream>(h, HandleKind::ConsoleStd)) {
    if (!s->is_input() && s->is_terminal()) return OriginalLocked();
  } else if (auto c = find_kernel_object_as<CreatedBuffer>(h, HandleKind::ConsoleBuffer)) {
    return c->buffer;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

std::shared_ptr<StdStream> InputStreamLocked(HANDLE h) {
  auto s = find_kernel_object_as<StdStream>(h, HandleKind::ConsoleStd);
  if (s && s->is_input() && s->is_terminal()) return s;
  return nullptr;
}

// Makes `b` the shown buffer and puts the terminal in step with it.
void ActivateLocked(const std::shared_ptr<ScreenBuffer>& b) {
  auto& active = ActiveBuffer();
  bool was_alt = active && !active->original;
  active = b;
  if (b->original) {
    if (was_alt) SetAlternateScreen(false);
  } else {
    SetAlternateScreen(true);
    RepaintConsoleWindow();
  }
  SetCursorVisible(b->cursor.bVisible != FALSE);
}

bool CreatedBuffer::close() {
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  buffer->closed = true;
  if (ActiveBuffer() == buffer) {
    // The console falls back to the main screen, and the terminal is given back whole.
    ActiveBuffer() = OriginalLocked();
    RestoreTerminal();
    g_other_input_bits = kDefaultOtherInputBits;
    if (!OriginalLocked()->cursor.bVisible) SetCursorVisible(false);
  }
  return true;
}

}  // namespace

void ResetConsoleForTest() {
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  RestoreTerminal();
  OriginalBuffer().reset();
  ActiveBuffer().reset();
  g_other_input_bits = kDefaultOtherInputBits;
  CaptureTerminal();
}

}  // namespace plx::console

using namespace plx::console;

HANDLE GetStdHandle(DWORD nStdHandle) {
  PLX_FAULT_POINT("GetStdHandle", INVALID_HANDLE_VALUE);
  int fd;
  switch (nStdHandle) {
    case STD_INPUT_HANDLE:
      fd = 0;
      break;
    case STD_OUTPUT_HANDLE:
      fd = 1;
      break;
    case STD_ERROR_HANDLE:
      fd = 2;
      break;
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return INVALID_HANDLE_VALUE;
  }
  // A process without that stream has no handle for it.
  if (::fcntl(fd, F_GETFD) < 0) return nullptr;
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  HANDLE& h = g_std_handles[fd];
  // The same value on every call, as long as nobody closed it.
  if (h == nullptr || !plx::find_kernel_object(h, plx::HandleKind::ConsoleStd)) {
    h = plx::register_kernel_object(plx::HandleKind::ConsoleStd, std::make_shared<StdStream>(fd));
  }
  return h;
}

BOOL GetConsoleScreenBufferInfo(HANDLE hConsoleOutput,
                                PCONSOLE_SCREEN_BUFFER_INFO lpConsoleScreenBufferInfo) {
  PLX_FAULT_POINT("GetConsoleScreenBufferInfo", FALSE);
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  auto b = OutputBufferLocked(hConsoleOutput);
  if (!b) return FALSE;
  if (lpConsoleScreenBufferInfo == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  COORD window;
  if (!WindowCells(&window)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  info.dwSize = BufferSize(*b, window);
  info.dwCursorPosition = COORD{0, 0};
  info.wAttributes = 0x0007;  // light grey on black
  info.srWindow =
      SMALL_RECT{0, 0, static_cast<SHORT>(window.X - 1), static_cast<SHORT>(window.Y - 1)};
  info.dwMaximumWindowSize = window;
  *lpConsoleScreenBufferInfo = info;
  return TRUE;
}

BOOL SetConsoleScreenBufferSize(HANDLE hConsoleOutput, COORD dwSize) {
  PLX_FAULT_POINT("SetConsoleScreenBufferSize", FALSE);
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  auto b = OutputBufferLocked(hConsoleOutput);
  if (!b) return FALSE;
  COORD window;
  if (!WindowCells(&window)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (dwSize.X < window.X || dwSize.Y < window.Y) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  b->size = dwSize;
  return TRUE;
}

HANDLE CreateConsoleScreenBuffer(DWORD dwDesiredAccess, DWORD dwShareMode,
                                 const SECURITY_ATTRIBUTES* lpSecurityAttributes, DWORD dwFlags,
                                 LPVOID lpScreenBufferData) {
  PLX_FAULT_POINT("CreateConsoleScreenBuffer", INVALID_HANDLE_VALUE);
  if (dwFlags != CONSOLE_TEXTMODE_BUFFER || lpScreenBufferData != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  COORD window;
  if (!OutputIsTerminal() || !WindowCells(&window)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  auto b = std::make_shared<ScreenBuffer>();
  b->size = window;  // the window's size, not the active buffer's
  auto active = ActiveBuffer() ? ActiveBuffer() : OriginalLocked();
  b->cursor = active->cursor;
  b->output_mode = active->output_mode;
  return plx::register_kernel_object(plx::HandleKind::ConsoleBuffer,
                                     std::make_shared<CreatedBuffer>(b));
}

BOOL SetConsoleActiveScreenBuffer(HANDLE hConsoleOutput) {
  PLX_FAULT_POINT("SetConsoleActiveScreenBuffer", FALSE);
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  auto b = OutputBufferLocked(hConsoleOutput);
  if (!b) return FALSE;
  if (!OutputIsTerminal()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (ActiveBuffer() != b) ActivateLocked(b);
  return TRUE;
}

BOOL GetConsoleCursorInfo(HANDLE hConsoleOutput, PCONSOLE_CURSOR_INFO lpConsoleCursorInfo) {
  PLX_FAULT_POINT("GetConsoleCursorInfo", FALSE);
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  auto b = OutputBufferLocked(hConsoleOutput);
  if (!b) return FALSE;
  if (lpConsoleCursorInfo == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpConsoleCursorInfo = b->cursor;
  return TRUE;
}

BOOL SetConsoleCursorInfo(HANDLE hConsoleOutput, const CONSOLE_CURSOR_INFO* lpConsoleCursorInfo) {
  PLX_FAULT_POINT("SetConsoleCursorInfo", FALSE);
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  auto b = OutputBufferLocked(hConsoleOutput);
  if (!b) return FALSE;
  if (lpConsoleCursorInfo == nullptr || lpConsoleCursorInfo->dwSize < 1 ||
      lpConsoleCursorInfo->dwSize > 100) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  b->cursor = *lpConsoleCursorInfo;
  b->cursor.bVisible = lpConsoleCursorInfo->bVisible ? TRUE : FALSE;
  auto active = ActiveBuffer() ? ActiveBuffer() : OriginalLocked();
  if (active == b && OutputIsTerminal()) SetCursorVisible(b->cursor.bVisible != FALSE);
  return TRUE;
}

BOOL GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode) {
  PLX_FAULT_POINT("GetConsoleMode", FALSE);
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  if (lpMode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (InputStreamLocked(hConsoleHandle)) {
    bool line, echo, processed;
    if (!GetInputModes(&line, &echo, &processed)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    *lpMode = g_other_input_bits | (processed ? ENABLE_PROCESSED_INPUT : 0) |
              (line ? ENABLE_LINE_INPUT : 0) | (echo ? ENABLE_ECHO_INPUT : 0);
    return TRUE;
  }
  auto b = OutputBufferLocked(hConsoleHandle);
  if (!b) return FALSE;
  *lpMode = b->output_mode;
  return TRUE;
}

BOOL SetConsoleMode(HANDLE hConsoleHandle, DWORD dwMode) {
  PLX_FAULT_POINT("SetConsoleMode", FALSE);
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  if (InputStreamLocked(hConsoleHandle)) {
    // Echo is part of reading a line; without lines there is nothing to echo into.
    if ((dwMode & ~kInputModeBits) != 0 ||
        ((dwMode & ENABLE_ECHO_INPUT) && !(dwMode & ENABLE_LINE_INPUT))) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (!SetInputModes((dwMode & ENABLE_LINE_INPUT) != 0, (dwMode & ENABLE_ECHO_INPUT) != 0,
                       (dwMode & ENABLE_PROCESSED_INPUT) != 0)) {
      SetLastError(errno == ENOTTY || errno == EBADF ? ERROR_INVALID_HANDLE : ERROR_GEN_FAILURE);
      return FALSE;
    }
    // Insert and quick-edit change only together with the extended flag.
    constexpr DWORD kExtended = ENABLE_INSERT_MODE | ENABLE_QUICK_EDIT_MODE;
    DWORD other = dwMode & ~kTermiosInputBits;
    if (!(dwMode & ENABLE_EXTENDED_FLAGS)) {
      other = (other & ~kExtended) | (g_other_input_bits & kExtended);
    }
    g_other_input_bits = other;
    return TRUE;
  }
  auto b = OutputBufferLocked(hConsoleHandle);
  if (!b) return FALSE;
  if ((dwMode & ~kOutputModeBits) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  b->output_mode = dwMode;
  return TRUE;
}

HWND GetConsoleWindow(void) {
  PLX_FAULT_POINT("GetConsoleWindow", nullptr);
  if (!OutputIsTerminal()) return nullptr;
  return ConsoleWindow();
}
