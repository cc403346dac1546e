// The program's own file (/proc/self/exe) and its instance value.
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

#include "core/fault.h"
#include "kernel/utf8.h"
#include "win32/kernel.h"
#include "win32/testing.h"

namespace {

char g_instance_anchor;  // its address is the program's instance value

std::mutex g_test_path_mutex;
bool g_has_test_path = false;
std::string g_test_path;

bool own_path(std::string* out) {
  {
    std::lock_guard<std::mutex> lock(g_test_path_mutex);
    if (g_has_test_path) {
      *out = g_test_path;
      return true;
    }
  }
  std::string buf(4096, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", &buf[0], buf.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      *out = buf;
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  PLX_FAULT_POINT("GetModuleFileNameA", 0);
  if (hModule != nullptr && hModule != reinterpret_cast<HMODULE>(&g_instance_anchor)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (lpFilename == nullptr && nSize > 0) {
    SetLastError(ERROR_NOACCESS);
    return 0;
  }
  std::string path;
  if (!own_path(&path)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  if (path.size() < nSize) {
    std::memcpy(lpFilename, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
  }
  // Too small: as much as fits with its terminator (never half a character), the full
  // size as the result, and ERROR_INSUFFICIENT_BUFFER.
  if (nSize > 0) {
    size_t keep = plx::utf8_cut(path.data(), path.size(), nSize - 1);
    std::memcpy(lpFilename, path.data(), keep);
    lpFilename[keep] = '\0';
  }
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return nSize;
}

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  PLX_FAULT_POINT("GetModuleHandleA", nullptr);
  if (lpModuleName != nullptr) {
    // Only the program itself is a module here; no libraries are loaded by name.
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(&g_instance_anchor);
}

void PlxSetTestModuleFileName(const char* path) {
  std::lock_guard<std::mutex> lock(g_test_path_mutex);
  g_has_test_path = path != nullptr;
  g_test_path = path != nullptr ? path : "";
}
