// The process's terminal: standard output (fd 1) shows, standard input (fd 0) types.
// Everything here that changes the terminal also prepares the bytes and the termios that
// give it back as it was found, so that normal exit and fatal signals can restore it with
// async-signal-safe calls only.
#pragma once

#include <string>

namespace plx::console {

struct TerminalSize {
  int cols = 0;
  int rows = 0;
  int xpixel = 0;  // 0 when the terminal does not say
  int ypixel = 0;
};

// True when fd 1 / fd 0 is a terminal (checked on every call: a test may redirect them).
bool OutputIsTerminal();
bool InputIsTerminal();

// The output terminal's size; false when fd 1 is no terminal or reports 0 x 0.
bool QueryTerminalSize(TerminalSize* size);

// Takes note of the terminal as it is now (termios of fd 0), the state that restoring goes
// back to, and installs the exit and signal handlers. Every change below does this first
// if nothing was noted yet; calling it again while nothing is changed takes a fresh note.
// Stopping (SIGTSTP, as with Ctrl+Z) gives the terminal back too, and continuing takes it
// over again.
void CaptureTerminal();

// True once after the process was continued from a stop: the screen must be drawn anew.
bool TakeRedrawRequest();

// Enters (true) or leaves (false) the alternate screen. Entering clears it, hides nothing
// and turns off autowrap (the picture fills the last column); leaving gives back autowrap,
// the cursor and the main screen with its text. No-op when already there.
void SetAlternateScreen(bool on);
bool AlternateScreenActive();

// Shows or hides the terminal's cursor.
void SetCursorVisible(bool visible);

// Input modes as termios flags: canonical lines, echo, signal keys. While the alternate
// screen is shown echo is held off: the terminal echoes keys as they are typed, where a
// console echoes only into a read, and echoed keys would land in the picture.
// False (errno kept) when fd 0 is no terminal or tcsetattr fails.
bool SetInputModes(bool line, bool echo, bool processed);
// The modes as the terminal has them now (false when fd 0 is no terminal).
bool GetInputModes(bool* line, bool* echo, bool* processed);

// Gives the terminal back as it was noted: main screen, cursor shown, autowrap, termios.
void RestoreTerminal();

// Writes all of bytes to fd 1 while the alternate screen is shown (false otherwise or on
// error). Serialised with the state changes above, so a frame never lands on the main
// screen.
bool WriteFrame(const std::string& bytes);

// Replaces the exit and signal work with a hook that runs first (stopping the writer
// thread, for instance); it must not write to the terminal. Normal exit only; signals
// skip it.
void SetBeforeExitRestore(void (*hook)());

}  // namespace plx::console
