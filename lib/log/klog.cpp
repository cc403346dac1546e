#include "klog.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "win32/crt.h"
#include "win32/error.h"

namespace {

const unsigned kAlive = 0x4B4C4F47u;  // "KLOG"
const int kEntrySize = 512;
const int kSystemTextSize = 1024;

const char* const kLevelNames[6] = {"NONE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};

const char* OrEmpty(const char* s) {
  return s != nullptr ? s : "";
}

// Looks a threshold up by name; no match (or "NONE") suppresses every filtered entry.
int LevelByName(const char* name) {
  if (name != nullptr) {
    for (int level = LOG_DEBUG; level <= LOG_FATAL; ++level) {
      if (std::strcmp(name, kLevelNames[level]) == 0) return level;
    }
  }
  return INT_MAX;
}

// The file name shown in a prefixed message: after the last backslash, else after the
// last colon, else the whole path. Forward slashes are deliberately not separators.
const char* SourceName(const char* path) {
  path = OrEmpty(path);
  if (const char* p = std::strrchr(path, '\\')) return p + 1;
  if (const char* p = std::strrchr(path, ':')) return p + 1;
  return path;
}

// atoi's reading (optional blanks and sign, then digits, 0 without digits), saturated to
// the int range instead of overflowing.
int ReadNumber(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = (*s++ == '-');
  int64_t value = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    value = value * 10 + (*s - '0');
    if (value > static_cast<int64_t>(INT_MAX) + 1) value = static_cast<int64_t>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Copies `src` into a 256-byte field, cut at a character boundary when longer.
void CopyField(char (&field)[256], const char* src) {
  _snprintf_s(field, sizeof field, _TRUNCATE, "%s", OrEmpty(src));
}

class LockHolder {
 public:
  explicit LockHolder(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
  ~LockHolder() { LeaveCriticalSection(cs_); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  CRITICAL_SECTION* cs_;
};

}  // namespace

// The program's log lives in static storage and is never destroyed, only retired: at
// exit its file is flushed and closed and later entries do nothing, while the object and
// its lock stay valid. So a static object destroyed after it, an exit-time hook or a
// thread still running at exit may log without touching a destroyed object.
//
// The holder is constructed before, and retired after, every static object of default
// priority in any translation unit (init_priority 101 is the earliest a program may use),
// so all of those may log from their constructors and destructors; the stereogram
// state's destructor ends a view, which logs. Constructing the log last and destroying it
// first, as a plain definition order would have it, leaves such destructors writing into
// a destroyed object.
class CKLogManagerHolder {
 public:
  CKLogManagerHolder() { new (&storage.manager) CKLogManager; }
  ~CKLogManagerHolder() { storage.manager.Retire(); }

  union Storage {
    Storage() {}
    ~Storage() {}  // leaves the manager undestroyed on purpose
    CKLogManager manager;
  } storage;
};

namespace {
CKLogManagerHolder g_logHolder __attribute__((init_priority(101)));
}

CKLogManager& g_logManager = g_logHolder.storage.manager;

CKLogManager::CKLogManager() : hFile(INVALID_HANDLE_VALUE) {
  directory[0] = '\0';
  baseName[0] = '\0';
  currentPath[0] = '\0';
  if (GetModuleFileNameA(nullptr, currentPath, MAX_PATH) != 0) {
    // Split into the platform's full-size components, then require that the folder and
    // the name fit the 256-byte fields; otherwise both stay empty.
    char drive[_MAX_DRIVE];
    char dir[_MAX_DIR];
    char fname[_MAX_FNAME];
    char ext[_MAX_EXT];
    bool ok = _splitpath_s(currentPath, drive, sizeof drive, dir, sizeof dir, fname, sizeof fname,
                           ext, sizeof ext) == 0;
    ok = ok && std::strlen(fname) < sizeof baseName;
    ok = ok && _snprintf_s(directory, sizeof directory, _TRUNCATE, "%s%s", drive, dir) >= 0;
    if (ok) {
      std::memcpy(baseName, fname, std::strlen(fname) + 1);
    } else {
      directory[0] = '\0';
      baseName[0] = '\0';
    }
  }
  currentPath[0] = '\0';
  InitializeCriticalSection(&lock);
  fileCount = 10;
  threshold = 0;
  alive = kAlive;
}

CKLogManager::~CKLogManager() {
  alive = 0;
  Close();
  DeleteCriticalSection(&lock);
}

void CKLogManager::Retire() {
  LockHolder holder(&lock);
  alive = 0;
  Close();
}

bool CKLogManager::BuildFilePath(int number, char* path) const {
  return _snprintf_s(path, MAX_PATH, _TRUNCATE, "%s%s%d.log", directory, baseName, number) >= 0;
}

int CKLogManager::HighestFileNumber() const {
  char pattern[MAX_PATH];
  if (_snprintf_s(pattern, sizeof pattern, _TRUNCATE, "%s%s*.log", directory, baseName) < 0)
    return INT_MAX;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE || search == nullptr) {
    const DWORD error = GetLastError();
    return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? -1 : INT_MAX;
  }
  const size_t baseLength = std::strlen(baseName);
  int highest = -1;
  do {
    found.cFileName[sizeof found.cFileName - 1] = '\0';
    if (std::strlen(found.cFileName) < baseLength) continue;
    // Only names that "%s%s%d.log" can produce: decimal digits without a leading zero.
    const char* p = found.cFileName + baseLength;
    if (*p < '0' || *p > '9' || (p[0] == '0' && p[1] >= '0' && p[1] <= '9')) continue;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9' && value <= INT_MAX; ++p) value = value * 10 + (*p - '0');
    if (value <= INT_MAX && std::strcmp(p, ".log") == 0 && value > highest)
      highest = static_cast<int>(value);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return highest;
}

void CKLogManager::RemoveOldFiles(int count) {
  char pattern[MAX_PATH];
  if (_snprintf_s(pattern, sizeof pattern, _TRUNCATE, "%s%s*.log", directory, baseName) < 0) return;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE || search == nullptr) return;
  const size_t baseLength = std::strlen(baseName);
  do {
    found.cFileName[sizeof found.cFileName - 1] = '\0';
    if (std::strlen(found.cFileName) < baseLength) continue;
    if (ReadNumber(found.cFileName + baseLength) < count) continue;
    char path[MAX_PATH];
    if (_snprintf_s(path, sizeof path, _TRUNCATE, "%s%s", directory, found.cFileName) >= 0)
      DeleteFileA(path);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

void CKLogManager::Setup(const char* dir, const char* base, int count, const char* levelName) {
  Setup(dir, base, count, LevelByName(levelName));
}

void CKLogManager::Setup(const char* dir, const char* base, int count, int level) {
  Close();
  CopyField(directory, dir);
  CopyField(baseName, base);
  threshold = level;
  if (count >= 0) fileCount = count;
}

void CKLogManager::Setup(int count, const char* levelName) {
  Setup(count, LevelByName(levelName));
}

void CKLogManager::Setup(int count, int level) {
  Close();
  if (count >= 0) fileCount = count;
  threshold = level;
}

int CKLogManager::Open() {
  Close();
  const int n = fileCount;
  if (n <= 0) return 0;
  char from[MAX_PATH];
  char to[MAX_PATH];
  if (BuildFilePath(n - 1, to)) DeleteFileA(to);
  // Renaming a file that does not exist fails and is ignored anyway, so the walk starts
  // at the highest file present: a huge file count costs no more than a small one.
  const int highest = HighestFileNumber();
  for (int i = (highest < n - 2 ? highest : n - 2); i >= 0; --i) {
    if (BuildFilePath(i, from) && BuildFilePath(i + 1, to)) MoveFileA(from, to);
  }
  if (!BuildFilePath(0, currentPath)) return ERROR_FILENAME_EXCED_RANGE;
  HANDLE h = CreateFileA(currentPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    // A failure must read as one, or every entry would rotate the files again.
    const DWORD error = GetLastError();
    return error != 0 ? static_cast<int>(error) : static_cast<int>(ERROR_GEN_FAILURE);
  }
  hFile = h;
  SetFilePointer(hFile, 0, nullptr, FILE_END);
  return 0;
}

void CKLogManager::Close() {
  if (hFile == INVALID_HANDLE_VALUE) return;
  FlushFileBuffers(hFile);
  CloseHandle(hFile);
  hFile = INVALID_HANDLE_VALUE;
}

void CKLogManager::WriteLine(const char* format, va_list args) {
  if (alive != kAlive || format == nullptr) return;
  LockHolder holder(&lock);
  // Asked again under the lock: an entry that passed the first test just as the log was
  // retired at exit would otherwise open, and so rotate, the files once more.
  if (alive != kAlive) return;
  if (hFile == INVALID_HANDLE_VALUE) {
    if (Open() != 0) return;
    RemoveOldFiles(fileCount);
  }
  SYSTEMTIME now;
  GetLocalTime(&now);
  char message[kEntrySize];
  _vsnprintf_s(message, sizeof message, _TRUNCATE, format, args);
  // Room is kept for CR LF, so a cut line still ends like every other.
  char line[kEntrySize];
  _snprintf_s(line, sizeof line - 2, _TRUNCATE, "%04d/%02d/%02d %02d:%02d:%02d.%03d %s", now.wYear,
              now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
              message);
  const int length = lstrlenA(line);
  line[length] = '\r';
  line[length + 1] = '\n';
  line[length + 2] = '\0';
  DWORD written = 0;
  WriteFile(hFile, line, static_cast<DWORD>(lstrlenA(line)), &written, nullptr);
}

void CKLogManager::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(format, args);
  va_end(args);
}

void CKLogManager::PrintPrefixed(int level, const char* sourceFile, int line, const char* text) {
  if (level < LOG_DEBUG || level > LOG_FATAL) return;
  char message[kEntrySize];
  _snprintf_s(message, sizeof message, _TRUNCATE, "%5.5s [%s:%d] %s", kLevelNames[level],
              SourceName(sourceFile), line, OrEmpty(text));
  Print("%s", message);
}

void CKLogManager::LogSourceText(int level, const char* sourceFile, int line, const char* text) {
  if (level < threshold) return;
  PrintPrefixed(level, sourceFile, line, text);
}

void CKLogManager::Log(int level, const char* format, ...) {
  if (level < threshold || format == nullptr) return;
  char text[kEntrySize];
  va_list args;
  va_start(args, format);
  _vsnprintf_s(text, sizeof text, _TRUNCATE, format, args);
  va_end(args);
  Print("%s", text);
}

void CKLogManager::LogSource(int level, const char* sourceFile, int line, const char* format, ...) {
  if (level < threshold || level < LOG_DEBUG || level > LOG_FATAL || format == nullptr) return;
  char text[kEntrySize];
  va_list args;
  va_start(args, format);
  _vsnprintf_s(text, sizeof text, _TRUNCATE, format, args);
  va_end(args);
  PrintPrefixed(level, sourceFile, line, text);
}

void CKLogManager::LogSystemError(int level, const char* sourceFile, int line, DWORD errorCode) {
  if (level < threshold || level < LOG_DEBUG || level > LOG_FATAL) return;
  char text[kSystemTextSize] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, errorCode, 0,
                 text, sizeof text, nullptr);
  text[sizeof text - 1] = '\0';
  PrintPrefixed(level, sourceFile, line, text);
}

void CKLogManager::Dump(int level, const char* text, const unsigned char* data, int length) {
  if (level < threshold) return;
  PrintDump(text, data, length);
}

void CKLogManager::PrintDump(const char* text, const unsigned char* data, int length) {
  static const char kHex[] = "0123456789ABCDEF";
  char message[kEntrySize];
  _snprintf_s(message, sizeof message, _TRUNCATE, "%s", OrEmpty(text));
  size_t used = std::strlen(message);
  if (data != nullptr) {
    // Each byte needs three characters, and the NUL must still fit after them.
    for (int i = 0; i < length && used + 4 <= sizeof message; ++i) {
      message[used++] = ' ';
      message[used++] = kHex[data[i] >> 4];
      message[used++] = kHex[data[i] & 0x0F];
    }
  }
  message[used] = '\0';
  Print("%s", message);
}

void CKLogManager::Dump(int level, const char* text, const void* data, int length) {
  Dump(level, text, static_cast<const unsigned char*>(data), length);
}

void CKLogManager::PrintDump(const char* text, const void* data, int length) {
  PrintDump(text, static_cast<const unsigned char*>(data), length);
}

namespace {

[[noreturn]] void ThrowErrorLine(const char* source, int line) {
  _snprintf_s(g_errorText, sizeof g_errorText, _TRUNCATE, "*kcpplib error : %s(%d)",
              OrEmpty(source), line);
  throw static_cast<char*>(g_errorText);
}

}  // namespace

void KRaiseSystemError(const char* source, int logLine) {
  const DWORD error = GetLastError();
  g_logManager.LogSystemError(LOG_ERROR, source, logLine, error);
  ThrowErrorLine(source, logLine == INT_MAX ? INT_MAX : logLine + 1);
}

void KRaiseLogged(const char* source, int throwLine, const char* logText) {
  g_logManager.Log(LOG_ERROR, "%s", OrEmpty(logText));
  ThrowErrorLine(source, throwLine);
}
