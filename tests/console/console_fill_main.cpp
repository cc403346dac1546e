// A small console-mode program for the terminal tests: it takes over the terminal the way a
// drawing surface does (new screen buffer, hidden cursor, mouse input, the console window),
// fills the window with a colour and then obeys lines typed on standard input:
//   fill RRGGBB   fill the window again with another colour
//   rect L T R B RRGGBB   fill that rectangle of the window (pixels, right/bottom outside)
//   size          report the window's client size (status "client WxH")
//   close         close the screen buffer (the terminal comes back), then keep reading
//   exit          leave without closing anything (normal exit restores the terminal)
// Progress goes to the status file named on the command line, one word a line.
//
// usage: console_fill_helper RRGGBB STATUSFILE [--no-window]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "win32/windows.h"

namespace {

std::string g_status_path;

void Status(const std::string& word) {
  std::ofstream f(g_status_path, std::ios::app);
  f << word << "\n";
}

int Fail(const char* what) {
  Status(std::string("failed ") + what + " " + std::to_string(GetLastError()));
  return 2;
}

COLORREF ParseColour(const std::string& hex) {
  unsigned long v = std::strtoul(hex.c_str(), nullptr, 16);
  return RGB((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
}

void ReportSize(HWND hwnd) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  Status("client " + std::to_string(rc.right - rc.left) + "x" + std::to_string(rc.bottom - rc.top));
}

bool FillPart(HWND hwnd, RECT rc, COLORREF colour) {
  HDC dc = GetDC(hwnd);
  if (dc == nullptr) return false;
  HBRUSH brush = CreateSolidBrush(colour);
  bool ok = brush != nullptr && FillRect(dc, &rc, brush) != 0;
  DeleteObject(brush);
  ReleaseDC(hwnd, dc);
  return ok;
}

bool Fill(HWND hwnd, COLORREF colour) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  return FillPart(hwnd, rc, colour);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s RRGGBB STATUSFILE [--no-window]\n", argv[0]);
    return 2;
  }
  g_status_path = argv[2];
  bool with_window = !(argc > 3 && std::strcmp(argv[3], "--no-window") == 0);

  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == INVALID_HANDLE_VALUE || out == nullptr) return Fail("GetStdHandle");
  CONSOLE_SCREEN_BUFFER_INFO csbi;
  if (!GetConsoleScreenBufferInfo(out, &csbi)) return Fail("GetConsoleScreenBufferInfo");
  if (!SetConsoleScreenBufferSize(out, csbi.dwSize)) return Fail("SetConsoleScreenBufferSize");
  HANDLE buf = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                         CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (buf == INVALID_HANDLE_VALUE) return Fail("CreateConsoleScreenBuffer");
  if (!SetConsoleActiveScreenBuffer(buf)) return Fail("SetConsoleActiveScreenBuffer");
  CONSOLE_CURSOR_INFO cci;
  if (GetConsoleCursorInfo(out, &cci)) {
    cci.bVisible = FALSE;
    SetConsoleCursorInfo(buf, &cci);
  }
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  if (in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode)) {
    SetConsoleMode(in, mode | ENABLE_MOUSE_INPUT);
  }

  HWND hwnd = nullptr;
  if (with_window) {
    hwnd = GetConsoleWindow();
    if (hwnd == nullptr) return Fail("GetConsoleWindow");
    ReportSize(hwnd);
    if (!Fill(hwnd, ParseColour(argv[1]))) return Fail("Fill");
  }
  Status("ready");

  std::string pending;
  char chunk[256];
  DWORD got = 0;
  while (ReadFile(in, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    pending.append(chunk, got);
    size_t nl;
    while ((nl = pending.find_first_of("\r\n")) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (line == "close") {
        if (!CloseHandle(buf)) return Fail("CloseHandle");
        Status("closed");
      } else if (line == "exit") {
        Status("exiting");
        return 0;
      } else if (line.rfind("rect ", 0) == 0 && hwnd != nullptr) {
        RECT rc;
        char hex[16] = {};
        int n = std::sscanf(line.c_str() + 5, "%d %d %d %d %15s", &rc.left, &rc.top, &rc.right,
                            &rc.bottom, hex);
        Status(n == 5 && FillPart(hwnd, rc, ParseColour(hex)) ? "filled" : "fill-failed");
      } else if (line == "size" && hwnd != nullptr) {
        ReportSize(hwnd);
      } else if (line.rfind("fill ", 0) == 0 && hwnd != nullptr) {
        Status(Fill(hwnd, ParseColour(line.substr(5))) ? "filled" : "fill-failed");
      }
    }
  }
  return 0;
}
