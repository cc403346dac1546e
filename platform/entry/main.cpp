// The process entry of a program written against WinMain.
#include <string>

#include "win32/kernel.h"
#include "win32/user.h"

int main(int argc, char** argv) {
  // The arguments after the program's name, joined by blanks, as a command line.
  std::string cmdLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) cmdLine += ' ';
    cmdLine += argv[i];
  }
  return WinMain(GetModuleHandleA(nullptr), nullptr, &cmdLine[0], SW_SHOWDEFAULT);
}
