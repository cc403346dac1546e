// The console calls on a pseudo terminal: sizes, screen buffers and the alternate screen,
// cursor, modes, and what happens without a terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "console/console_internal.h"
#include "pty_fixture.h"
#include "win32/console.h"
#include "win32/testing.h"

namespace plx::console {
namespace {

using testing::Pty;
using testing::StdioOnPty;

// Drives the console calls against a pseudo terminal and checks two sides of each step: what the
// calls report, and what reaches the terminal as escape sequences and termios flags. The fixture
// moves the standard streams onto the pty, resets the console state and only then fetches the
// handles that the tests work through. Reading the terminal's bytes consumes them, so a search
// covers what was sent since the previous read, and the place of those reads matters. The last two
// tests do without the pty and rearrange descriptors 0 and 1 themselves, restoring them before
// they check anything.
constexpr char kEnterAlt[] = "\x1b[?1049h";
constexpr char kLeaveAlt[] = "\x1b[?1049l";
// Private mode 25 is the cursor's visibility. The show and hide sequences differ only in the final
// letter, h to set and l to reset, so a search has to match the whole sequence.
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";

// Makes captured terminal bytes printable, so that a failure report does not act on the terminal
// it is shown on: the hide sequence becomes \e[?25l and a carriage return becomes \x0d. Newlines
// stay as they are.
std::string Visible(const std::string& s) {
  std::string out;
  // The unsigned type matters: as a signed char, a byte from 0x80 up would be negative, pass the
  // test for values below 0x20 and be escaped. Here UTF-8 bytes go through unchanged.
  for (unsigned char c : s) {
    if (c == 0x1b) {
      out += "\\e";
    } else if (c < 0x20 && c != '\n') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Declares the pty before the stream redirection that refers to it, so destruction in reverse
// order could not leave the redirection with a dead pty.
class ConsoleOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body but still run TearDown, which copes
    // because resetting an empty stdio_ does nothing.
    ASSERT_TRUE(pty_.ok());
    // Taken before any console call can change the terminal, so a test can compare the restored
    // flags with it.
    original_ = pty_.Termios();
    stdio_ = std::make_unique<StdioOnPty>(pty_);
    // Comes after the redirection and before the handles are fetched, so that no state from the
    // earlier streams is carried into them.
    ResetConsoleForTest();
    out_ = GetStdHandle(STD_OUTPUT_HANDLE);
    in_ = GetStdHandle(STD_INPUT_HANDLE);
  }
  // The order counts. The first reset runs while the streams are still on the pty, so the bytes it
  // sends are part of what is then collected. Afterwards the real streams come back, and a second
  // reset drops the state that belonged to the pty.
  void TearDown() override {
    ResetConsoleForTest();
    std::string seen = pty_.Take();
    stdio_.reset();
    ResetConsoleForTest();
    // Failure messages were printed on the pty while it was standard output.
    if (HasFailure()) std::fprintf(stderr, "terminal received:\n%s\n", Visible(seen).c_str());
  }

  // Bytes sent to the terminal since the last call.
  std::string Sent() { return pty_.Take(); }

  // 80 columns by 24 rows; the sizes expected throughout the tests come from here.
  Pty pty_{80, 24};
  struct termios original_ = {};
  std::unique_ptr<StdioOnPty> stdio_;
  HANDLE out_ = nullptr;
  HANDLE in_ = nullptr;
};

TEST_F(ConsoleOnPty, BufferInfoFollowsTheTerminal) {
  ASSERT_NE(out_, nullptr);
  ASSERT_NE(out_, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), out_) << "the same handle on every call";

  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(out_, &info));
  EXPECT_EQ(info.dwSize.X, 80);
  EXPECT_EQ(info.dwSize.Y, 24);
  EXPECT_EQ(info.srWindow.Left, 0);
  EXPECT_EQ(info.srWindow.Top, 0);
  // The window rectangle is inclusive, so 80 columns end at 79 and 24 rows at 23. This is why the
  // widths below are computed as right - left + 1.
  EXPECT_EQ(info.srWindow.Right, 79);
  EXPECT_EQ(info.srWindow.Bottom, 23);
  EXPECT_EQ(info.dwMaximumWindowSize.X, 80);
  EXPECT_EQ(info.dwMaximumWindowSize.Y, 24);

  // No console call announces the new size, so the next query has to pick it up from the terminal.
  // The 80x24 buffer must grow along with the window to 120x40.
  pty_.Resize(120, 40);
  ASSERT_TRUE(GetConsoleScreenBufferInfo(out_, &info));
  EXPECT_EQ(info.srWindow.Right - info.srWindow.Left + 1, 120);
  EXPECT_EQ(info.srWindow.Bottom - info.srWindow.Top + 1, 40);
  EXPECT_EQ(info.dwSize.X, 120) << "a buffer is never smaller than its window";
  EXPECT_EQ(info.dwSize.Y, 40);
}

TEST_F(ConsoleOnPty, BufferSizeNeverBelowTheWindow) {
  // The exact window size is the smallest accepted one; one column or one row less is refused. The
  // 200x300 case stands last because the checks after the loop read that size back.
  struct Case {
    SHORT x, y;
    BOOL ok;
  } cases[] = {{80, 24, TRUE}, {79, 24, FALSE}, {80, 23, FALSE},
               {0, 0, FALSE},  {-5, 30, FALSE}, {200, 300, TRUE}};
  for (const Case& c : cases) {
    // Cleared for each case, so an error left by an earlier refusal cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(SetConsoleScreenBufferSize(out_, COORD{c.x, c.y}), c.ok) << c.x << "x" << c.y;
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
  }
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(out_, &info));
  EXPECT_EQ(info.dwSize.X, 200);
  EXPECT_EQ(info.dwSize.Y, 300);
  EXPECT_EQ(info.srWindow.Right, 79) << "the window stays the terminal";
}

TEST_F(ConsoleOnPty, CreatedBufferIsTheAlternateScreen) {
  // Makes the main buffer larger than the window, so that the 80x24 expected of the new buffer can
  // only come from the window and not from the existing buffer.
  SetConsoleScreenBufferSize(out_, COORD{100, 50});
  HANDLE buf = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                         CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(buf, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Sent().find(kEnterAlt), std::string::npos) << "not shown before it is activated";
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(buf, &info));
  EXPECT_EQ(info.dwSize.X, 80) << "a new buffer has the window's size";
  EXPECT_EQ(info.dwSize.Y, 24);

  ASSERT_TRUE(SetConsoleActiveScreenBuffer(buf));
  EXPECT_NE(Sent().find(kEnterAlt), std::string::npos);
  // Only echo goes off in the terminal; line input stays canonical. The reported input mode is
  // deliberately different from the termios flag here, as the check on ENABLE_ECHO_INPUT shows.
  EXPECT_FALSE(pty_.Termios().c_lflag & ECHO) << "keys must not be echoed into the picture";
  EXPECT_TRUE(pty_.Termios().c_lflag & ICANON);
  DWORD mode = 0;
  ASSERT_TRUE(GetConsoleMode(in_, &mode));
  EXPECT_TRUE(mode & ENABLE_ECHO_INPUT) << "the mode still says echo";

  CONSOLE_CURSOR_INFO cci = {25, FALSE};
  ASSERT_TRUE(SetConsoleCursorInfo(buf, &cci));
  EXPECT_NE(Sent().find(kHideCursor), std::string::npos);

  // Back to standard output's buffer: main screen, its cursor shown; and in again.
  ASSERT_TRUE(SetConsoleActiveScreenBuffer(out_));
  std::string s = Sent();
  EXPECT_NE(s.find(kLeaveAlt), std::string::npos);
  EXPECT_NE(s.find(kShowCursor), std::string::npos);
  EXPECT_TRUE(pty_.Termios().c_lflag & ECHO);
  ASSERT_TRUE(SetConsoleActiveScreenBuffer(buf));
  s = Sent();
  EXPECT_NE(s.find(kEnterAlt), std::string::npos);
  EXPECT_NE(s.find(kHideCursor), std::string::npos) << "the buffer keeps its hidden cursor";

  // Closing the active buffer gives the terminal back whole.
  ASSERT_TRUE(CloseHandle(buf));
  s = Sent();
  EXPECT_NE(s.find(kLeaveAlt), std::string::npos);
  EXPECT_NE(s.find(kShowCursor), std::string::npos);
  // Compares the whole local and input flag words with those saved in SetUp, so any bit left
  // changed is noticed, not just echo.
  struct termios now = pty_.Termios();
  EXPECT_EQ(now.c_lflag, original_.c_lflag);
  EXPECT_EQ(now.c_iflag, original_.c_iflag);

  // The handle is dead after the first close: closing it again, activating it or querying it must
  // each report an invalid handle.
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(buf));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetConsoleActiveScreenBuffer(buf));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(GetConsoleScreenBufferInfo(buf, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ConsoleOnPty, ClosingAnInactiveBufferLeavesTheScreenAlone) {
  HANDLE a = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       CONSOLE_TEXTMODE_BUFFER, nullptr);
  HANDLE b = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  ASSERT_NE(a, b);
  ASSERT_TRUE(SetConsoleActiveScreenBuffer(a));
  // Discards the enter sequence of the activation, leaving only what closing b sends for the next
  // check.
  Sent();
  ASSERT_TRUE(CloseHandle(b));
  EXPECT_EQ(Sent().find(kLeaveAlt), std::string::npos);
  // Switching between two created buffers stays in the alternate screen.
  HANDLE c = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_TRUE(SetConsoleActiveScreenBuffer(c));
  EXPECT_EQ(Sent().find(kLeaveAlt), std::string::npos);
  // By now c is the shown buffer, so closing a, though it was active earlier, must not leave the
  // alternate screen. Only closing c does.
  ASSERT_TRUE(CloseHandle(a));
  EXPECT_EQ(Sent().find(kLeaveAlt), std::string::npos);
  ASSERT_TRUE(CloseHandle(c));
  EXPECT_NE(Sent().find(kLeaveAlt), std::string::npos);
}

TEST_F(ConsoleOnPty, CursorSizeMustBeAPercentage) {
  CONSOLE_CURSOR_INFO start;
  ASSERT_TRUE(GetConsoleCursorInfo(out_, &start));
  EXPECT_GE(start.dwSize, 1u);
  EXPECT_LE(start.dwSize, 100u);
  EXPECT_TRUE(start.bVisible);

  // The bounds 1 and 100 are both accepted, while 0 is refused whether the cursor is visible or
  // hidden.
  struct Case {
    DWORD size;
    BOOL visible;
    BOOL ok;
  } cases[] = {{0, FALSE, FALSE}, {101, FALSE, FALSE}, {0, TRUE, FALSE},
               {1, TRUE, TRUE},   {100, FALSE, TRUE},  {50, TRUE, TRUE}};
  // Follows the last accepted setting. Through the three refused cases it stays at the starting
  // value, then moves to 1, 100 and 50 in turn.
  CONSOLE_CURSOR_INFO expect = start;
  for (const Case& c : cases) {
    CONSOLE_CURSOR_INFO cci = {c.size, c.visible};
    SetLastError(0);
    EXPECT_EQ(SetConsoleCursorInfo(out_, &cci), c.ok) << c.size;
    if (c.ok) {
      expect = cci;
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    CONSOLE_CURSOR_INFO now;
    ASSERT_TRUE(GetConsoleCursorInfo(out_, &now));
    EXPECT_EQ(now.dwSize, expect.dwSize) << "a refused call changes nothing";
    EXPECT_EQ(now.bVisible, expect.bVisible);
  }
  // Hiding on the shown main screen reaches the terminal too; the reset shows it again.
  CONSOLE_CURSOR_INFO hide = {25, FALSE};
  ASSERT_TRUE(SetConsoleCursorInfo(out_, &hide));
  EXPECT_NE(Sent().find(kHideCursor), std::string::npos);
}

TEST_F(ConsoleOnPty, InputModesMapToTheTerminal) {
  DWORD mode = 0;
  ASSERT_TRUE(GetConsoleMode(in_, &mode));
  // The three flags checked against termios below: line input against ICANON, echo against ECHO,
  // processed input against ISIG.
  DWORD line_echo = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
  EXPECT_EQ(mode & line_echo, line_echo) << "a fresh pty is canonical with echo and signals";
  EXPECT_FALSE(mode & ENABLE_WINDOW_INPUT);
  EXPECT_FALSE(mode & ENABLE_VIRTUAL_TERMINAL_INPUT);

  ASSERT_TRUE(SetConsoleMode(in_, mode | ENABLE_MOUSE_INPUT));
  DWORD now = 0;
  ASSERT_TRUE(GetConsoleMode(in_, &now));
  EXPECT_EQ(now, mode | ENABLE_MOUSE_INPUT);

  // Leaves out all three flags at once, so the terminal must lose canonical input, echo and
  // signals together.
  ASSERT_TRUE(SetConsoleMode(in_, ENABLE_MOUSE_INPUT | ENABLE_EXTENDED_FLAGS));
  struct termios t = pty_.Termios();
  EXPECT_FALSE(t.c_lflag & ICANON);
  EXPECT_FALSE(t.c_lflag & ECHO);
  EXPECT_FALSE(t.c_lflag & ISIG);
  ASSERT_TRUE(GetConsoleMode(in_, &now));
  EXPECT_EQ(now, static_cast<DWORD>(ENABLE_MOUSE_INPUT | ENABLE_EXTENDED_FLAGS));

  // Refused: echo without lines, unknown bits. The terminal keeps what it had.
  for (DWORD bad : {DWORD{ENABLE_ECHO_INPUT}, DWORD{ENABLE_LINE_INPUT | 0x8000}}) {
    SetLastError(0);
    EXPECT_FALSE(SetConsoleMode(in_, bad)) << bad;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(pty_.Termios().c_lflag & ICANON);
  }

  ASSERT_TRUE(SetConsoleMode(in_, line_echo));
  t = pty_.Termios();
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  EXPECT_TRUE(t.c_lflag & ISIG);
}

TEST_F(ConsoleOnPty, OutputModesAreKeptPerBuffer) {
  DWORD mode = 0;
  ASSERT_TRUE(GetConsoleMode(out_, &mode));
  EXPECT_EQ(mode, static_cast<DWORD>(ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT));
  ASSERT_TRUE(SetConsoleMode(out_, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING));
  SetLastError(0);
  EXPECT_FALSE(SetConsoleMode(out_, 0x100));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Still the three flags from before the refused call: the unknown bit 0x100 neither got in nor
  // cleared the others.
  ASSERT_TRUE(GetConsoleMode(out_, &mode));
  EXPECT_EQ(mode, static_cast<DWORD>(ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT |
                                     ENABLE_VIRTUAL_TERMINAL_PROCESSING));
  HANDLE buf = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                         CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(buf, INVALID_HANDLE_VALUE);
  // Leaves out virtual terminal processing on purpose, so a mode shared between buffers would show
  // up as that flag missing from standard output's.
  ASSERT_TRUE(SetConsoleMode(buf, ENABLE_PROCESSED_OUTPUT));
  ASSERT_TRUE(GetConsoleMode(out_, &mode));
  EXPECT_TRUE(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) << "another buffer's mode is its own";
  EXPECT_TRUE(CloseHandle(buf));
}

TEST_F(ConsoleOnPty, WrongHandlesAndArgumentsFail) {
  HANDLE buf = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                         CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(buf, INVALID_HANDLE_VALUE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  CONSOLE_CURSOR_INFO cci;
  DWORD mode;
  // The input handle is valid but of the wrong kind for screen buffer calls. GetConsoleMode does
  // accept it, hence the exception further down.
  for (HANDLE h : {HANDLE{nullptr}, INVALID_HANDLE_VALUE, in_, reinterpret_cast<HANDLE>(0x1234)}) {
    SetLastError(0);
    EXPECT_FALSE(GetConsoleScreenBufferInfo(h, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(GetConsoleCursorInfo(h, &cci));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(SetConsoleActiveScreenBuffer(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    if (h != in_) {
      SetLastError(0);
      EXPECT_FALSE(GetConsoleMode(h, &mode));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
  }
  SetLastError(0);
  // With a good handle and a null pointer the error names the parameter, not the handle.
  EXPECT_FALSE(GetConsoleScreenBufferInfo(buf, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(SetConsoleCursorInfo(buf, nullptr));
  EXPECT_FALSE(GetConsoleMode(out_, nullptr));

  SetLastError(0);
  EXPECT_EQ(GetStdHandle(12345), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  EXPECT_EQ(CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr, 2, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(CloseHandle(buf));
}

TEST_F(ConsoleOnPty, InjectedFaultsGiveTheDocumentedResults) {
  // The failure is armed by call name and carries the error code that the caller must then see
  // from GetLastError.
  PlxFailNext("CreateConsoleScreenBuffer", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      CONSOLE_TEXTMODE_BUFFER, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  PlxFailNext("GetConsoleScreenBufferInfo", ERROR_ACCESS_DENIED);
  CONSOLE_SCREEN_BUFFER_INFO info;
  EXPECT_FALSE(GetConsoleScreenBufferInfo(out_, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(GetConsoleScreenBufferInfo(out_, &info)) << "only the next call fails";
  PlxFaultReset();
}

// No terminal at all: standard output is a file.
TEST(ConsoleWithoutTerminal, BufferCallsFailAndThereIsNoWindow) {
  char path[] = "/tmp/plx_console_out_XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  // Keeps the real standard output. Until it is back, results only go into local variables: gtest
  // prints its failures to standard output, and they would land in the file and spoil the content
  // checked at the end.
  int saved = ::dup(1);
  ::dup2(fd, 1);
  ResetConsoleForTest();

  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  SetLastError(0);
  BOOL got = GetConsoleScreenBufferInfo(out, &info);
  // Read at once, before the next call can replace it.
  DWORD got_error = GetLastError();
  SetLastError(0);
  HANDLE buf = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                         CONSOLE_TEXTMODE_BUFFER, nullptr);
  DWORD create_error = GetLastError();
  HWND window = GetConsoleWindow();
  DWORD mode;
  BOOL mode_ok = GetConsoleMode(out, &mode);
  DWORD written = 0;
  BOOL write_ok = WriteFile(out, "still a file\n", 13, &written, nullptr);

  ::dup2(saved, 1);
  ::close(saved);
  ResetConsoleForTest();

  EXPECT_NE(out, nullptr);
  EXPECT_NE(out, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(got);
  EXPECT_EQ(got_error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(buf, INVALID_HANDLE_VALUE);
  EXPECT_EQ(create_error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(window, nullptr);
  EXPECT_FALSE(mode_ok);
  EXPECT_TRUE(write_ok) << "a redirected standard handle still writes";
  EXPECT_EQ(written, 13u);
  char text[32] = {};
  // Reads from offset 0 whatever the file position, which the write has moved. Asking for up to 31
  // bytes leaves room for the terminating zero and would also reveal anything written beyond the
  // 13.
  ASSERT_EQ(::pread(fd, text, sizeof text - 1, 0), 13);
  EXPECT_STREQ(text, "still a file\n");
  ::close(fd);
  ::unlink(path);
}

TEST(ConsoleWithoutTerminal, ClosedStreamHasNoHandle) {
  int saved = ::dup(0);
  ::close(0);
  SetLastError(0);
  // Asked for while descriptor 0 is closed. The result is null with the error untouched, unlike an
  // unknown stream number, which gives INVALID_HANDLE_VALUE and an error.
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD error = GetLastError();
  ::dup2(saved, 0);
  ::close(saved);
  EXPECT_EQ(in, nullptr);
  EXPECT_EQ(error, 0u) << "no handle is no failure";
}

}  // namespace
}  // namespace plx::console
