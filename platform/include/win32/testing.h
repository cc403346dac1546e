// Test-only switches of the platform layer. Nothing in the program calls these.
#pragma once

#include "win32/types.h"

// Makes the next `count` calls of the named platform function (its Win32 name, e.g.
// "GetDC", "CreateCompatibleBitmap") fail with `error`: the call returns its documented
// failure result and GetLastError() gives `error`. `skip` calls succeed first, so the
// third call of a function that a constructor makes twice can be targeted.
// Process-wide; every thread's calls count.
void PlxFailNext(const char* function, DWORD error, int count = 1, int skip = 0);

// Forgets every pending failure.
void PlxFaultReset(void);

// How many handles of one kind are live now (made and not yet closed or deleted),
// process-wide, so that a test can check that an operation done again and again releases
// what it makes: a handle table keeps its objects reachable, which hides their leak from a
// leak checker. `kind` is one of the names PlxObjectKind gives: "File", "Find", "Thread",
// "ConsoleBuffer", "ConsoleStd", "Process", "GdiDC", "GdiBitmap", "GdiPen", "GdiBrush",
// "GdiFont", "Window", "Menu", "Accel", "Icon", "Cursor", "Instance", "Event", and "Other"
// (the image layer's bitmaps, GpBitmap). -1 for any other name or null.
long PlxLiveObjects(const char* kind);
// The name of the index-th kind that PlxLiveObjects counts (0, 1, ...); null past the
// last, so that a test can compare every kind.
const char* PlxObjectKind(int index);

// A replacement for the clock behind timeGetTime, GetTickCount and Sleep, so that code
// that paces itself by the clock can be tested without real waiting. While a test clock
// is installed, Sleep(ms) advances it by ms (and yields) instead of waiting, and the two
// clock calls read it. `now` is the starting value in milliseconds. WaitForSingleObject
// keeps waiting in real time for a thread, which needs real time to end; a timed wait on
// an event that is not set passes its time as Sleep does.
void PlxUseTestClock(DWORD now);
// Moves the test clock forward by ms (any thread).
void PlxAdvanceTestClock(DWORD ms);
// Goes back to the real monotonic clock.
void PlxUseRealClock(void);

// With a test clock installed, Sleep(ms) calls this hook instead of advancing the clock
// itself, so a test can step a paced loop pass by pass (the hook may advance the clock,
// block until the test lets the pass go on, or both). Null removes the hook.
typedef void (*PlxSleepHook)(DWORD ms, void* context);
void PlxSetTestSleepHook(PlxSleepHook hook, void* context);

// How many timeBeginPeriod(uPeriod) requests are still open (begun and not yet ended), so
// a test can check that a thread balanced its requests. 0 for a period outside 1..1000.
UINT PlxTimerPeriodRequests(UINT uPeriod);

// Makes GetLocalTime return *st (copied) until called again; null goes back to the real
// local time. For tests of timestamp formats.
typedef struct _SYSTEMTIME SYSTEMTIME;
void PlxSetTestLocalTime(const SYSTEMTIME* st);

// Makes GetModuleFileNameA(NULL, ...) report `path` (copied) instead of the program's own
// file, so code that derives file names from it can be pointed at a test folder; null goes
// back to the real path.
void PlxSetTestModuleFileName(const char* path);
