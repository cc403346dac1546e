// A platform built without the windows layer: the console has no window.
#include "console/console_internal.h"
#include "win32/error.h"

namespace plx::console {

HWND ConsoleWindow() {
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}
void RepaintConsoleWindow() {}
void StopConsoleWindowWriter() {}

}  // namespace plx::console
