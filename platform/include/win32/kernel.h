// KERNEL32 and WINMM subset: critical sections, threads, events and waits, time, files,
// wildcard search, module path, local time, system error texts, private-profile reading,
// code-page conversion.
#pragma once

#include <cstdarg>

#include "win32/error.h"
#include "win32/types.h"

// ---- Critical sections -------------------------------------------------------------
// Recursive, as on Windows: the owning thread may enter again and must leave as often.
typedef struct _RTL_CRITICAL_SECTION {
  void* impl;  // owned by the platform between Initialize and Delete
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
// A zero-filled section that was never initialised is set up on first use.
void EnterCriticalSection(LPCRITICAL_SECTION cs);
// A Leave by a thread that does not own the section is ignored.
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);

// ---- Handles -----------------------------------------------------------------------
// Closes any kernel handle: files, find handles, threads, events, console buffers. FALSE with
// ERROR_INVALID_HANDLE for anything else (null, INVALID_HANDLE_VALUE, closed, GDI, windows).
BOOL CloseHandle(HANDLE hObject);

// ---- Threads -----------------------------------------------------------------------
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
#define CREATE_SUSPENDED 0x00000004
#define STILL_ACTIVE 259

// The thread runs at once; its routine's result is its exit code. Null on failure
// (CREATE_SUSPENDED is refused with ERROR_NOT_SUPPORTED). Closing the handle of a running
// thread detaches it: the thread runs on.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId);
// Thread handles: WAIT_OBJECT_0 once the thread has ended, WAIT_TIMEOUT after
// dwMilliseconds of real time (the test clock does not shorten waits), INFINITE waits for
// ever. Events: WAIT_OBJECT_0 once the event is set (the wait resets an auto-reset event),
// else WAIT_TIMEOUT; on the test clock a finite, non-zero wait on an event that is not set
// passes its time as Sleep does there (see win32/testing.h), then reports whether the
// event was set meanwhile. WAIT_FAILED with ERROR_INVALID_HANDLE for any handle that
// cannot be waited on.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// STILL_ACTIVE (259) while the thread runs, then its exit code.
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
// Unique per thread for the life of the process; never 0.
DWORD GetCurrentThreadId(void);
// Ends the calling thread with dwExitCode, unwinding its stack (destructors run).
void ExitThread(DWORD dwExitCode);
HANDLE GetCurrentProcess(void);
// A single thread cannot be ended safely on Linux, so this ends the whole process with
// uExitCode (only the current process's pseudo handle is accepted).
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
void Sleep(DWORD dwMilliseconds);  // 0 yields the rest of the time slice

// ---- Events ------------------------------------------------------------------------
// A manual-reset event stays set, releasing every wait, until ResetEvent; an auto-reset
// event lets one wait through and resets itself. The security attributes are accepted and
// ignored (no other process can inherit the handle). Names are known within this process
// only: naming a live event gives a new handle to it, its own reset mode and state
// unchanged, with last error ERROR_ALREADY_EXISTS; otherwise the last error is 0. A name
// ends with its last handle. Null on failure: a name of MAX_PATH bytes or more gives
// ERROR_FILENAME_EXCED_RANGE. CloseHandle closes the handle.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCSTR lpName);
// Sets or resets the event. FALSE with ERROR_INVALID_HANDLE for anything but a live event
// handle.
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

// ---- Time --------------------------------------------------------------------------
DWORD GetTickCount(void);  // monotonic milliseconds, wraps after 49.7 days
DWORD timeGetTime(void);   // the same clock
typedef UINT MMRESULT;
#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97
// uPeriod 1..1000: TIMERR_NOERROR, counted per value; anything else TIMERR_NOCANDO.
// Linux timers need no resolution request, so they have no other effect.
MMRESULT timeBeginPeriod(UINT uPeriod);
// TIMERR_NOCANDO for a period with no open timeBeginPeriod of the same value.
MMRESULT timeEndPeriod(UINT uPeriod);

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;
// The local time with milliseconds; wDayOfWeek 0 is Sunday.
void GetLocalTime(LPSYSTEMTIME lpSystemTime);

// ---- Module ------------------------------------------------------------------------
// hModule null: the program's own file (/proc/self/exe). Returns the length copied, 0 on
// failure; a path that does not fit is truncated to nSize-1 characters, the result is
// nSize and the last error ERROR_INSUFFICIENT_BUFFER, as documented.
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
// Null: the program's own instance value (non-null, the same on every call). Any name:
// null and ERROR_MOD_NOT_FOUND (no libraries are loaded by name here).
HMODULE GetModuleHandleA(LPCSTR lpModuleName);

// ---- Files -------------------------------------------------------------------------
#define GENERIC_READ 0x80000000UL
#define GENERIC_WRITE 0x40000000UL
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER ((DWORD)-1)

typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

// INVALID_HANDLE_VALUE on failure. Sharing is checked against the other handles of this
// process as Windows checks it (ERROR_SHARING_VIOLATION); CREATE_ALWAYS and OPEN_ALWAYS on
// an existing file succeed with last error ERROR_ALREADY_EXISTS, otherwise success sets 0.
// A missing folder gives ERROR_PATH_NOT_FOUND, a missing file ERROR_FILE_NOT_FOUND. A file
// without write permission is read-only: opening it for writing gives ERROR_ACCESS_DENIED.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
BOOL FlushFileBuffers(HANDLE hFile);
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod);
// ERROR_ACCESS_DENIED for folders and read-only files; ERROR_SHARING_VIOLATION while a
// handle without FILE_SHARE_DELETE is open on the file.
BOOL DeleteFileA(LPCSTR lpFileName);
// Never replaces: an existing target fails with ERROR_ALREADY_EXISTS and both stay.
BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004
#define MOVEFILE_WRITE_THROUGH 0x00000008
#define MOVEFILE_CREATE_HARDLINK 0x00000010
#define MOVEFILE_FAIL_IF_NOT_TRACKABLE 0x00000020
// MoveFileA with choices. MOVEFILE_REPLACE_EXISTING replaces a file in one step (readers
// see the old file or the new, never neither); a folder or read-only target is refused with
// ERROR_ACCESS_DENIED, one open without FILE_SHARE_DELETE with ERROR_SHARING_VIOLATION.
// Without it an existing target gives ERROR_ALREADY_EXISTS. A file moves to another file
// system only with MOVEFILE_COPY_ALLOWED, else ERROR_NOT_SAME_DEVICE: copied beside the
// target and renamed onto it in one step, then the source removed; a copy that fails (a full
// file system) leaves no part of itself and the source and any target as they were, and a
// source that cannot be removed after the copy stays (the move succeeds, as on Windows). MOVEFILE_WRITE_THROUGH returns once the
// move is on disk. MOVEFILE_CREATE_HARDLINK and MOVEFILE_FAIL_IF_NOT_TRACKABLE are
// accepted and do nothing, as on Windows; MOVEFILE_DELAY_UNTIL_REBOOT gives
// ERROR_NOT_SUPPORTED (nothing runs at boot here), other bits ERROR_INVALID_PARAMETER.
BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

// Patterns: a folder part taken literally, then a last component with * and ? ('?' is one
// UTF-8 character; "*.*" also matches names without a dot). Names match case-sensitively,
// as Linux file names are. "." and ".." are listed for "*" only. The matches are taken when
// the search starts and come in byte order of their names; cFileName holds the name only.
// No match: INVALID_HANDLE_VALUE and ERROR_FILE_NOT_FOUND; missing folder:
// ERROR_PATH_NOT_FOUND.
HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
// FALSE with ERROR_NO_MORE_FILES after the last match.
BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

// ---- System error texts ------------------------------------------------------------
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

// With FORMAT_MESSAGE_FROM_SYSTEM: the English text of every code the layer sets, ending
// in CR LF as the system's texts do; 0 and ERROR_MR_MID_NOT_FOUND (317) for an unknown code.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPSTR lpBuffer, DWORD nSize, va_list* Arguments);

// ---- Private profile (ini) ---------------------------------------------------------
// Section and key names match without regard to (ASCII) case; the first match counts;
// a relative file name is taken from the current folder. The value: leading blanks, an
// optional sign, decimal digits up to the first other character ("12abc" is 12, "0x10" 0,
// "abc" 0); beyond the int range it saturates at INT_MAX / INT_MIN; a negative value comes
// back as the UINT of the int. A missing file, section or key, or an empty value: nDefault.
// Lines are read up to 199 bytes; the rest of a longer line is ignored.
UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName);
// The value without one pair of surrounding quotes, or lpDefault (null: "") without its
// trailing blanks; cut to nSize - 1 bytes at a character boundary. Returns the length
// copied. Null lpAppName lists the sections, null lpKeyName the section's keys: names
// separated by NULs, ending with two NULs (cut: nSize - 2). A missing file sets
// ERROR_FILE_NOT_FOUND.
DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                               LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName);

// ---- Code pages --------------------------------------------------------------------
// The narrow code page is UTF-8; CP_ACP, CP_THREAD_ACP, CP_UTF8 and 932 all convert as
// UTF-8 here, so every path round-trips byte for byte.
#define CP_ACP 0
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080
// wchar_t is UTF-32 here. cbMultiByte -1: up to and including the terminator.
// cchWideChar 0: the size needed. Ill-formed bytes become U+FFFD, or with
// MB_ERR_INVALID_CHARS fail with ERROR_NO_UNICODE_TRANSLATION. A buffer too small:
// 0 and ERROR_INSUFFICIENT_BUFFER.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
// The reverse; a surrogate half or a value above U+10FFFF becomes U+FFFD (with
// WC_ERR_INVALID_CHARS: ERROR_NO_UNICODE_TRANSLATION). CP_UTF8 takes no default character
// arguments (ERROR_INVALID_PARAMETER); for the other pages *lpUsedDefaultChar tells
// whether a replacement was made.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar);

int lstrlenA(LPCSTR lpString);  // bytes; null gives 0
