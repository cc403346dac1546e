// Wildcard search: FindFirstFileA / FindNextFileA / FindClose. The folder part of the
// pattern is taken literally; '*' and '?' work in the last component only. The matches
// are listed when the search starts and handed out in byte order of their names, so
// deleting files during a search (as log rotation does) neither skips nor repeats any.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/fault.h"
#include "kernel/errno_map.h"
#include "kernel/kernel_handles.h"
#include "win32/kernel.h"

namespace plx {

// Length of the UTF-8 character that starts at s (1 for a byte that starts none).
static size_t char_len(const char* s) {
  unsigned char c = static_cast<unsigned char>(*s);
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  for (size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

// '*' matches any run of characters, '?' exactly one character (a whole UTF-8 sequence,
// so a Japanese name of three letters matches "???"). Names are compared byte for byte:
// Windows matches without regard to case because its file systems ignore case, while on
// Linux "A.log" and "a.log" are two different files and matching by case keeps a search
// from finding a file that opening that name would not.
bool wildcard_match(const char* pattern, const char* name) {
  const char* star = nullptr;  // position after the last '*' seen
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = ++pattern;
      resume = name;
    } else if (*pattern == '?') {
      ++pattern;
      name += char_len(name);
    } else if (*pattern != '\0' && *pattern == *name) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star;
      resume += char_len(resume);
      name = resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

// DOS rules: a pattern ending in ".*" also matches names without that dot ("*.*" matches
// every name, "a.*" matches "a").
bool dos_match(const std::string& pattern, const char* name) {
  if (wildcard_match(pattern.c_str(), name)) return true;
  size_t n = pattern.size();
  if (n >= 2 && pattern[n - 2] == '.' && pattern[n - 1] == '*' &&
      std::strchr(name, '.') == nullptr) {
    return wildcard_match(pattern.substr(0, n - 2).c_str(), name);
  }
  return false;
}

namespace {

struct Found {
  std::string name;
  WIN32_FIND_DATAA data;
};

class FindObject : public KernelObject {
 public:
  explicit FindObject(std::vector<Found> found) : found_(std::move(found)) {}
  // The next entry, or false at the end.
  bool next(WIN32_FIND_DATAA* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pos_ >= found_.size()) return false;
    *out = found_[pos_++].data;
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<Found> found_;
  size_t pos_ = 0;
};

FILETIME to_filetime(const struct timespec& ts) {
  // 100-ns intervals since 1601-01-01 (UTC), 11644473600 seconds before the Unix epoch.
  int64_t t = (static_cast<int64_t>(ts.tv_sec) + 11644473600LL) * 10000000LL + ts.tv_nsec / 100;
  if (t < 0) t = 0;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(t) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(t) >> 32);
  return ft;
}

void fill(const std::string& folder, const char* name, WIN32_FIND_DATAA* d) {
  std::memset(d, 0, sizeof(*d));
  std::strncpy(d->cFileName, name, sizeof(d->cFileName) - 1);
  std::string full = folder + "/" + name;
  struct stat st;
  // A link is described by what it points to; a dangling one by the link itself.
  if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) {
    d->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    return;
  }
  DWORD attr = 0;
  if (S_ISDIR(st.st_mode)) attr |= FILE_ATTRIBUTE_DIRECTORY;
  if ((st.st_mode & 0222) == 0) attr |= FILE_ATTRIBUTE_READONLY;
  d->dwFileAttributes = attr != 0 ? attr : FILE_ATTRIBUTE_NORMAL;
  // Linux keeps no creation time in struct stat; the last status change stands in for it.
  d->ftCreationTime = to_filetime(st.st_ctim);
  d->ftLastAccessTime = to_filetime(st.st_atim);
  d->ftLastWriteTime = to_filetime(st.st_mtim);
  if (!S_ISDIR(st.st_mode)) {
    uint64_t size = static_cast<uint64_t>(st.st_size);
    d->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    d->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  }
}

}  // namespace

}  // namespace plx

HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  PLX_FAULT_POINT("FindFirstFileA", INVALID_HANDLE_VALUE);
  if (lpFileName == nullptr || lpFindFileData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string request(lpFileName);
  size_t slash = request.find_last_of('/');
  std::string folder = slash == std::string::npos ? "."
                       : slash == 0               ? "/"
                                                  : request.substr(0, slash);
  std::string pattern = slash == std::string::npos ? request : request.substr(slash + 1);
  if (pattern.empty()) {
    // "folder/" names no file, as a trailing separator does on Windows.
    SetLastError(request.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    int err = errno;
    SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                 : plx::win32_error_from_errno(err));
    return INVALID_HANDLE_VALUE;
  }
  // "." and ".." are listed for "*" alone, as Windows lists them, and not for the root.
  bool dots = pattern == "*" && folder != "/";
  std::vector<plx::Found> found;
  errno = 0;
  while (dirent* e = readdir(dir)) {
    bool is_dot = std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0;
    if (is_dot ? !dots : !plx::dos_match(pattern, e->d_name)) continue;
    found.push_back(plx::Found{e->d_name, {}});
  }
  closedir(dir);
  if (found.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::sort(found.begin(), found.end(),
            [](const plx::Found& a, const plx::Found& b) { return a.name < b.name; });
  for (plx::Found& f : found) plx::fill(folder, f.name.c_str(), &f.data);
  auto search = std::make_shared<plx::FindObject>(std::move(found));
  search->next(lpFindFileData);
  return plx::register_kernel_object(plx::HandleKind::Find, search);
}

BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  PLX_FAULT_POINT("FindNextFileA", FALSE);
  auto search = plx::find_kernel_object_as<plx::FindObject>(hFindFile, plx::HandleKind::Find);
  if (!search) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpFindFileData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!search->next(lpFindFileData)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  PLX_FAULT_POINT("FindClose", FALSE);
  return plx::close_kernel_object(hFindFile, plx::HandleKind::Find) ? TRUE : FALSE;
}
