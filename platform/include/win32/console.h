// KERNEL32 console subset: standard handles, screen buffers, cursor, modes and the console
// window, on the terminal that the process's standard output is attached to.
//
// A process "has a console" when its standard output is a terminal. A created screen buffer
// is the terminal's alternate screen: activating it enters that screen, activating the
// standard output buffer again or closing the active created buffer leaves it. The
// terminal is given back as it was found (main screen, cursor, termios modes) on close, on
// normal exit and on the usual fatal signals.
#pragma once

#include "win32/error.h"
#include "win32/kernel.h"
#include "win32/types.h"

typedef struct _COORD {
  SHORT X;  // column, 0 = leftmost
  SHORT Y;  // row, 0 = topmost
} COORD, *PCOORD;

// Cells, inclusive on all four sides (unlike RECT): width = Right - Left + 1.
typedef struct _SMALL_RECT {
  SHORT Left;
  SHORT Top;
  SHORT Right;
  SHORT Bottom;
} SMALL_RECT, *PSMALL_RECT;

typedef struct _CONSOLE_SCREEN_BUFFER_INFO {
  COORD dwSize;               // buffer size in cells (columns, rows)
  COORD dwCursorPosition;     // cursor cell in buffer coordinates
  WORD wAttributes;           // character attributes used for new text
  SMALL_RECT srWindow;        // visible cells in buffer coordinates, inclusive
  COORD dwMaximumWindowSize;  // largest window the buffer and the terminal allow
} CONSOLE_SCREEN_BUFFER_INFO, *PCONSOLE_SCREEN_BUFFER_INFO;

typedef struct _CONSOLE_CURSOR_INFO {
  DWORD dwSize;   // percent of the cell the cursor fills, 1..100
  BOOL bVisible;  // FALSE hides the cursor
} CONSOLE_CURSOR_INFO, *PCONSOLE_CURSOR_INFO;

#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)

#define CONSOLE_TEXTMODE_BUFFER 1

// Input modes.
#define ENABLE_PROCESSED_INPUT 0x0001
#define ENABLE_LINE_INPUT 0x0002
#define ENABLE_ECHO_INPUT 0x0004
#define ENABLE_WINDOW_INPUT 0x0008
#define ENABLE_MOUSE_INPUT 0x0010
#define ENABLE_INSERT_MODE 0x0020
#define ENABLE_QUICK_EDIT_MODE 0x0040
#define ENABLE_EXTENDED_FLAGS 0x0080
#define ENABLE_AUTO_POSITION 0x0100
#define ENABLE_VIRTUAL_TERMINAL_INPUT 0x0200

// Output modes.
#define ENABLE_PROCESSED_OUTPUT 0x0001
#define ENABLE_WRAP_AT_EOL_OUTPUT 0x0002
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#define DISABLE_NEWLINE_AUTO_RETURN 0x0008
#define ENABLE_LVB_GRID_WORLDWIDE 0x0010

// The process's standard handle, the same value on every call: console calls work on it
// while that stream is a terminal; ReadFile and WriteFile work on it whatever the stream is
// (a redirected file or pipe too). NULL when the process has no such stream.
// INVALID_HANDLE_VALUE with ERROR_INVALID_HANDLE for an unknown nStdHandle. The handle
// belongs to the process; closing it is not needed (CloseHandle leaves the stream open).
HANDLE GetStdHandle(DWORD nStdHandle);

// The window is the terminal: srWindow is {0, 0, columns - 1, rows - 1}, and dwSize is at
// least that. dwCursorPosition is {0, 0}: asking the terminal where its cursor is would
// mean reading its answer from standard input. Fails with ERROR_INVALID_HANDLE when
// hConsoleOutput is no console output handle (for instance standard output redirected to
// a file), ERROR_INVALID_PARAMETER for a null info.
BOOL GetConsoleScreenBufferInfo(HANDLE hConsoleOutput,
                                PCONSOLE_SCREEN_BUFFER_INFO lpConsoleScreenBufferInfo);

// Fails with ERROR_INVALID_PARAMETER when dwSize is smaller than the buffer's window in
// either dimension; the window is the terminal, so the size can only grow.
BOOL SetConsoleScreenBufferSize(HANDLE hConsoleOutput, COORD dwSize);

// A new screen buffer, not shown until SetConsoleActiveScreenBuffer; its buffer size equals
// the window size. dwFlags must be CONSOLE_TEXTMODE_BUFFER. INVALID_HANDLE_VALUE on failure
// (ERROR_INVALID_HANDLE when the process has no console, ERROR_INVALID_PARAMETER for bad
// flags). The caller owns the handle and frees it with CloseHandle; closing the active
// buffer gives the terminal back whole: main screen, cursor, input modes as found.
HANDLE CreateConsoleScreenBuffer(DWORD dwDesiredAccess, DWORD dwShareMode,
                                 const SECURITY_ATTRIBUTES* lpSecurityAttributes, DWORD dwFlags,
                                 LPVOID lpScreenBufferData);

// Shows hConsoleOutput: a created buffer enters the alternate screen, the standard output
// buffer leaves it. Inactive buffers stay usable.
BOOL SetConsoleActiveScreenBuffer(HANDLE hConsoleOutput);

BOOL GetConsoleCursorInfo(HANDLE hConsoleOutput, PCONSOLE_CURSOR_INFO lpConsoleCursorInfo);
// Fails with ERROR_INVALID_PARAMETER when dwSize is outside 1..100, even when only hiding.
// The cursor's visibility shows on the terminal while the buffer is active.
BOOL SetConsoleCursorInfo(HANDLE hConsoleOutput, const CONSOLE_CURSOR_INFO* lpConsoleCursorInfo);

// Input handles carry input modes, output handles output modes. LINE_INPUT, ECHO_INPUT and
// PROCESSED_INPUT map to the terminal's canonical mode, echo and signal keys (echo only in
// lines: ECHO_INPUT without LINE_INPUT fails with ERROR_INVALID_PARAMETER, as do unknown
// bits). The other flags, MOUSE_INPUT among them, are kept as given: the terminal is not
// asked to report the mouse, since its reports would arrive as text on standard input.
// INSERT_MODE and QUICK_EDIT_MODE change only together with EXTENDED_FLAGS.
// ERROR_INVALID_HANDLE for a handle that is no console handle.
BOOL GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode);
BOOL SetConsoleMode(HANDLE hConsoleHandle, DWORD dwMode);

// The console's window: a window whose client area is the terminal in pixels (the pixel
// size the terminal reports, else 8 x 16 pixels a cell) and follows the terminal's size.
// Its device context is shown in the terminal while a created buffer is active, each cell
// two pixels high in 24-bit colour; only changed cells are written, by a thread of its
// own. NULL when the process has no console. The window belongs to the process; do not
// destroy it.
HWND GetConsoleWindow(void);
