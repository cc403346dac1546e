// What the console's pieces share: the screen buffers behind the console handles, and the
// console window.
#pragma once

#include "win32/types.h"

namespace plx::console {

// The console window, made on first use; null when the process has no console or the
// window cannot be made (last error set). Defined with the terminal backend.
HWND ConsoleWindow();

// The console window must show what it shows again from scratch (the screen was cleared,
// or the alternate screen was entered). Harmless when there is no window.
void RepaintConsoleWindow();

// Stops the console window's writer thread, so that nothing is written to the terminal
// after it has been given back (normal exit).
void StopConsoleWindowWriter();

// For tests: gives the terminal back, forgets the standard handles' state (cursor, modes,
// buffer size) and the active buffer, so the next calls see fd 0 and fd 1 as they are now.
// Created buffers stay open but are no longer active.
void ResetConsoleForTest();

}  // namespace plx::console
