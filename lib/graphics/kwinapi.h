// Small helpers over the window API: sizing a window by its client area, emptying the
// calling thread's message queue, and the program file's path.
#pragma once

#include "win32/windows.h"

// Resizes hWnd so that its client area becomes cx x cy pixels, keeping its top-left corner;
// a negative cx or cy keeps the present client width or height. The frame, caption and
// menu bar are measured, not derived from styles. Failures are logged, never raised.
// Call on the thread that owns the window.
void SetClientSize(HWND hWnd, int cx, int cy);

// Translates and dispatches every message queued for the calling thread; returns when the
// queue is empty, without waiting, or at a quit message, which it posts again for the
// thread's own message loop.
void PumpMessages();

// Writes the full path of the program's executable into buffer (MAX_PATH characters) and
// returns the number of characters written, 0 on failure.
int GetModulePath(char* buffer);
