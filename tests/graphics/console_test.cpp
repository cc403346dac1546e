// Console mode on a pseudo-terminal: the surface made on the console's window, and every
// failing console step with its log line and thrown text. Each case runs in a child process
// whose standard input and output are the terminal's slave side.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "graphics_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using kcgtest::TempLog;

namespace {

std::atomic<bool> g_draining{true};

// Gives this process a terminal of 80 x 24 cells on standard input and output, and keeps
// reading what is written to it so that writes never block.
void AttachTerminal() {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::_Exit(90);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) std::_Exit(91);
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 24;
  ws.ws_xpixel = 640;
  ws.ws_ypixel = 384;
  ioctl(slave, TIOCSWINSZ, &ws);
  dup2(slave, 0);
  dup2(slave, 1);
  std::thread([master] {
    char buf[4096];
    while (g_draining && read(master, buf, sizeof(buf)) > 0) {
    }
  }).detach();
}

int g_failures = 0;

// The child ends with _Exit, which skips the leak check at exit: run it here.
bool NoLeaks() {
#if defined(__SANITIZE_ADDRESS__)
  return __lsan_do_recoverable_leak_check() == 0;
#else
  return true;
#endif
}

void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    ++g_failures;
  }
}

std::string Thrown() {
  try {
    CKCG cg(nullptr);
  } catch (char* text) {
    return text;
  }
  return "";
}

// A console surface builds on the console's window, with a cell of window / cells.
void BuildsOnTheConsoleWindow() {
  AttachTerminal();
  {
    TempLog log;
    {
      CKCG cg(nullptr);
      Check(cg.hConOut != INVALID_HANDLE_VALUE, "hConOut");
      Check(cg.hConBuf != INVALID_HANDLE_VALUE, "hConBuf");
      Check(cg.hWnd == GetConsoleWindow(), "hWnd is the console's window");
      RECT rc;
      GetClientRect(cg.hWnd, &rc);
      Check(cg.width == rc.right && cg.height == rc.bottom, "size of the console window");
      int cols = cg.csbi.srWindow.Right - cg.csbi.srWindow.Left + 1;
      int rows = cg.csbi.srWindow.Bottom - cg.csbi.srWindow.Top + 1;
      Check(cols == 80 && rows == 24, "console window of 80 x 24 cells");
      Check(cg.cellSize.cx == cg.width / 80 && cg.cellSize.cy == cg.height / 24, "cell size");
      Check(cg.cellSize.cx > 0 && cg.cellSize.cy > 0, "cell size not empty");
      CONSOLE_CURSOR_INFO cci{};
      Check(GetConsoleCursorInfo(cg.hConBuf, &cci) && !cci.bVisible, "cursor hidden");
      DWORD mode = 0;
      Check(GetConsoleMode(cg.hConIn, &mode) && (mode & ENABLE_MOUSE_INPUT), "mouse input");
      Check(cg._present() == 1, "presents");
    }
    Check(log.Count("ERROR") == 0, "no ERROR line: " + log.Text());
  }
  Check(NoLeaks(), "no leak");
  g_draining = false;
  std::_Exit(g_failures == 0 ? 0 : 1);
}

TEST(GraphicsConsole, BuildsOnTheConsoleWindow) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(BuildsOnTheConsoleWindow(), ::testing::ExitedWithCode(0), "");
}

struct ConsoleStep {
  const char* function;
  int skip;
  const char* logged;  // what the log must hold
  const char* thrown;  // "" when nothing is thrown
};

const ConsoleStep kSteps[] = {
    {"GetStdHandle", 0, "ERROR [kcg:373] ", "*kcpplib error : kcg(374)"},
    {"GetConsoleScreenBufferInfo", 0, "ERROR [kcg:379] ", "*kcpplib error : kcg(380)"},
    {"SetConsoleScreenBufferSize", 0, "ERROR [kcg:386] ", "*kcpplib error : kcg(387)"},
    {"CreateConsoleScreenBuffer", 0, "ERROR [kcg:393] ", "*kcpplib error : kcg(394)"},
    {"SetConsoleActiveScreenBuffer", 0, "ERROR [kcg:399] ", "*kcpplib error : kcg(400)"},
    // The console's window: a plain line, without a source prefix or a system text.
    {"GetConsoleWindow", 0, " GetConsoleWindow\r\n", "*kcpplib error : kcg(442)"},
    // Logged only: the input handle, and closing the screen buffer at teardown.
    {"GetStdHandle", 1, "ERROR [kcg:414] ", ""},
    {"CloseHandle", 0, "ERROR [kcg:690] ", ""},
};

void FailsAtStep(const ConsoleStep& step) {
  AttachTerminal();
  {
    TempLog log;
    auto provoke = [&] {
      std::string thrown;
      if (std::string(step.function) == "CloseHandle") {
        CKCG* cg = new CKCG(nullptr);
        PlxFailNext(step.function, ERROR_INVALID_HANDLE, 1, step.skip);
        delete cg;
      } else {
        PlxFailNext(step.function, ERROR_INVALID_HANDLE, 1, step.skip);
        thrown = Thrown();
      }
      PlxFaultReset();
      return thrown;
    };
    // Each line is an ERROR: a FATAL threshold keeps it out, an ERROR threshold lets it in.
    g_logManager.Setup(-1, LOG_FATAL);
    std::string thrown = provoke();
    Check(thrown == step.thrown, "thrown above ERROR '" + thrown + "'");
    Check(log.Count(step.logged) == 0, "not logged above ERROR: " + log.Text());
    g_logManager.Setup(-1, LOG_ERROR);
    thrown = provoke();
    g_logManager.Setup(-1, 0);
    Check(thrown == step.thrown, "thrown '" + thrown + "'");
    Check(log.Count(step.logged) == 1, "log: " + log.Text());
    if (std::string(step.function) == "GetConsoleWindow") {
      Check(log.Count("[kcg:") == 0, "no system error line: " + log.Text());
    }
    if (step.skip == 1) {
      Check(log.Count("GetStdHandle error(00000006)") == 1, "GetStdHandle text: " + log.Text());
    }
    // After a failure the terminal's own screen is active again and a surface still builds.
    Check(Thrown().empty(), "a later surface builds");
  }
  Check(NoLeaks(), "no leak");
  g_draining = false;
  std::_Exit(g_failures == 0 ? 0 : 1);
}

TEST(GraphicsConsole, EachFailingStepLogsAndThrows) {
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const ConsoleStep& step : kSteps) {
    SCOPED_TRACE(std::string(step.function) + " #" + std::to_string(step.skip));
    EXPECT_EXIT(FailsAtStep(step), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
