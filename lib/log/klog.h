// kcpplib log manager: leveled, timestamped lines in a small family of numbered log
// files that rotate once at the first entry after each open.
//
// Files: with directory D (empty, or ending in a path separator) and base name B, file n
// is "<D><B><n>.log"; file 0 is always the newest and at most `file count` files exist.
// Lines: "YYYY/MM/DD hh:mm:ss.mmm <message>" in local time, ending in CR LF, written byte
// for byte as formatted (UTF-8, no byte-order mark). A whole line, CR LF included, is at
// most 511 bytes: longer messages are truncated, never in the middle of a UTF-8 character.
// Nothing is reported to callers: an entry that cannot be written is dropped silently and
// the next entry tries again.
//
// Threads: Print holds one lock from opening the file to the write, so lines from several
// threads never interleave and stand in the file in timestamp order. Setup, Open, Close
// and RemoveOldFiles take no lock and are called only while no other thread logs.
#pragma once

#include <atomic>
#include <cstdarg>

#include "kerror.h"
#include "win32/kernel.h"
#include "win32/types.h"

// The level numbers. Levels travel as plain int and any int is accepted; only 1 to 5
// have a name in prefixed messages.
enum LogLevel {
  LOG_NONE = 0,
  LOG_DEBUG = 1,
  LOG_INFO = 2,
  LOG_WARN = 3,
  LOG_ERROR = 4,
  LOG_FATAL = 5,
};

class CKLogManager {
 public:
  // Takes the directory and base name from the program's own path (its folder and its
  // file name without extension); both stay empty when that path cannot be read or does
  // not fit. File count 10, threshold 0. Opens or touches no file.
  CKLogManager();
  CKLogManager(const CKLogManager&) = delete;
  CKLogManager& operator=(const CKLogManager&) = delete;

  // Flushes and closes the open file and deletes the lock (without taking it). Entries
  // made afterwards are ignored.
  virtual ~CKLogManager();

  // Deletes every file "<D><B><x>.log" whose <x> reads (as atoi reads it: optional blanks
  // and sign, then digits; 0 when there are none) as fileCount or more.
  virtual void RemoveOldFiles(int fileCount);

  // Closes the open file, takes `directory` and `baseName` (at most 255 bytes each, cut at
  // a character boundary; null is empty), sets the threshold to the named level ("DEBUG"
  // .. "FATAL", exact case; any other name, "NONE" included, suppresses every
  // level-filtered entry) and, when fileCount >= 0, the file count.
  virtual void Setup(const char* directory, const char* baseName, int fileCount,
                     const char* levelName);
  // As above with the threshold given as a number.
  virtual void Setup(const char* directory, const char* baseName, int fileCount, int level);
  // Closes the open file and sets the threshold by name and, when fileCount >= 0, the
  // file count; directory and base name stay.
  virtual void Setup(int fileCount, const char* levelName);
  // As above with the threshold given as a number.
  virtual void Setup(int fileCount, int level);

  // Rotates the files (deletes file count - 1, renames each file n to n + 1 from the top
  // down, ignoring failures) and opens file 0 for appending. A file count of 0 or less
  // opens nothing and returns 0. Returns 0, or the system error code of the failed open.
  virtual int Open();
  // Flushes and closes the open file, if any.
  virtual void Close();

  // Level-filtered; levels 1 to 5 only: writes "%5.5s [%s:%d] %s" from the level's name,
  // the source file name, `line` and `text`. The source file name is the part of
  // `sourceFile` after its last backslash, else after its last colon, else all of it
  // (forward slashes are not separators).
  virtual void LogSourceText(int level, const char* sourceFile, int line, const char* text);
  // The core writer, not level-filtered: one line from the printf-style `format`.
  // Opens (and so rotates) the files first when none is open.
  virtual void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Level-filtered (level >= threshold, any int): one line from the printf-style `format`;
  // the level is not shown.
  virtual void Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Level-filtered; levels 1 to 5 only: a prefixed line (as LogSourceText) whose text is
  // formatted from `format`.
  virtual void LogSource(int level, const char* sourceFile, int line, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  // Level-filtered; levels 1 to 5 only: a prefixed line whose text is the system's text
  // for `errorCode`, as the system gives it (usually ending in CR LF, which leaves an
  // empty line after the entry; empty for a code without text).
  virtual void LogSystemError(int level, const char* sourceFile, int line, DWORD errorCode);
  // Level-filtered; then as PrintDump.
  virtual void Dump(int level, const char* text, const unsigned char* data, int length);
  // Not level-filtered: a line of `text` followed by " %02X" for each of the first
  // `length` bytes of `data`, as many as fit the 511-byte message.
  virtual void PrintDump(const char* text, const unsigned char* data, int length);
  // The same as the two above for data of any type.
  virtual void Dump(int level, const char* text, const void* data, int length);
  virtual void PrintDump(const char* text, const void* data, int length);

  // The directory and base name in use, the full path of file 0 as last opened (empty
  // before the first open), the file count and the threshold.
  const char* GetDirectory() const { return directory; }
  const char* GetBaseName() const { return baseName; }
  const char* GetCurrentPath() const { return currentPath; }
  int GetFileCount() const { return fileCount; }
  int GetThreshold() const { return threshold; }

 protected:
  // Ends the log for good (the program's log at exit): under the lock, closes the file and
  // turns every later entry into a no-op, one already waiting for the lock included; the
  // object and its lock stay usable.
  void Retire();

 private:
  void WriteLine(const char* format, va_list args);
  void PrintPrefixed(int level, const char* sourceFile, int line, const char* text);
  bool BuildFilePath(int number, char* path) const;
  // The highest n whose file "<D><B><n>.log" exists; -1 for none, INT_MAX when the folder
  // cannot be searched.
  int HighestFileNumber() const;
  friend class CKLogManagerHolder;

  HANDLE hFile;           // the open log file, INVALID_HANDLE_VALUE while none is
  CRITICAL_SECTION lock;  // held for the whole of Print
  char directory[256];    // empty, or ends with a separator; at most 255 bytes
  char baseName[256];     // stem of every log file name; at most 255 bytes
  char currentPath[MAX_PATH];
  int fileCount;                // most numbered files that exist at a time
  int threshold;                // lowest level the level-filtered operations write
  std::atomic<unsigned> alive;  // set while usable: entries outside that time are no-ops
};

// The one log of the program. Constructed before every other static object and closed
// after all of them, so any of them may log from its constructor or destructor; entries
// made after it was closed at exit (a late thread, an exit hook) are ignored. The object
// itself is never destroyed.
extern CKLogManager& g_logManager;

// Raises a library error line after a failed system call, the rule at the graphics
// library's failure sites: logs the system error of GetLastError() (read first) at level
// 4 with `source` and `logLine`, formats "*kcpplib error : <source>(<logLine + 1>)" into
// g_errorText (at most 255 bytes) and throws a char* to g_errorText.
[[noreturn]] void KRaiseSystemError(const char* source, int logLine);

// The same for the sites that log a plain text instead: logs `logText` at level 4 as it
// is (it is not a format), then formats "*kcpplib error : <source>(<throwLine>)" into
// g_errorText and throws a char* to it.
[[noreturn]] void KRaiseLogged(const char* source, int throwLine, const char* logText);
