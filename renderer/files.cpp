#include "files.h"

#include <atomic>
#include <filesystem>
#include <system_error>

#include "win32/console.h"
#include "win32/kernel.h"

namespace render {

namespace fs = std::filesystem;

std::string SystemErrorText(DWORD code) {
  char text[512] = {0};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, text, sizeof text, nullptr);
  std::string s(text, n);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  if (s.empty()) s = "system error " + std::to_string(code);
  return s;
}

namespace {

bool ReadHandle(HANDLE h, std::string* bytes, std::string* reason) {
  bytes->clear();
  std::string chunk(1 << 20, '\0');
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, &chunk[0], (DWORD)chunk.size(), &got, nullptr)) {
      const DWORD e = GetLastError();
      if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return true;
      *reason = SystemErrorText(e);
      return false;
    }
    if (got == 0) return true;
    bytes->append(chunk, 0, got);
  }
}

}  // namespace

bool WriteBytes(HANDLE file, const std::string& bytes, std::string* reason) {
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t left = bytes.size() - at;
    const DWORD n = left > (1u << 30) ? (1u << 30) : (DWORD)left;
    DWORD wrote = 0;
    if (!WriteFile(file, bytes.data() + at, n, &wrote, nullptr) || wrote == 0) {
      *reason = SystemErrorText(GetLastError());
      return false;
    }
    at += wrote;
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* reason) {
  if (path == "-") {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) {
      *reason = "no standard input";
      return false;
    }
    return ReadHandle(in, bytes, reason);
  }
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    *reason = SystemErrorText(GetLastError());
    return false;
  }
  const bool ok = ReadHandle(f, bytes, reason);
  CloseHandle(f);
  return ok;
}

bool WriteStandardOutput(const std::string& bytes, std::string* reason) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    *reason = "no standard output";
    return false;
  }
  return WriteBytes(out, bytes, reason);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string StemOf(const std::string& path) {
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // A leading dot belongs to the name.
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return name;
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) {
    const bool same = fs::equivalent(a, b, ec);
    if (!ec) return same;
  }
  const fs::path pa = fs::weakly_canonical(fs::absolute(a, ec), ec);
  const fs::path pb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  return pa == pb;
}

bool CreateTemporaryBeside(const std::string& path, std::string* temp, std::string* reason) {
  static std::atomic<unsigned> counter{0};
  std::string folder = FolderOf(path);
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unsigned n = counter.fetch_add(1);
    *temp = prefix + "." + name + "." + std::to_string(GetTickCount()) + "-" + std::to_string(n) +
            ".part";
    HANDLE f = CreateFileA(temp->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      CloseHandle(f);
      return true;
    }
    const DWORD e = GetLastError();
    if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) {
      *reason = SystemErrorText(e);
      return false;
    }
  }
  *reason = "no free temporary name in " + folder;
  return false;
}

bool ReplaceFile(const std::string& path,
                 const std::function<bool(const std::string& temp, std::string* reason)>& fill,
                 std::string* reason) {
  std::string temp;
  if (!CreateTemporaryBeside(path, &temp, reason)) return false;
  if (!fill(temp, reason)) {
    DeleteFileA(temp.c_str());
    return false;
  }
  if (!MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    *reason = SystemErrorText(GetLastError());
    DeleteFileA(temp.c_str());
    return false;
  }
  return true;
}

bool FolderWritable(const std::string& folder, std::string* reason) {
  if (!IsFolder(folder)) {
    std::error_code ec;
    *reason = fs::exists(folder, ec) ? "not a folder" : "no such folder";
    return false;
  }
  std::string temp;
  const std::string probe = folder + (folder.back() == '/' ? "" : "/") + "probe";
  if (!CreateTemporaryBeside(probe, &temp, reason)) return false;
  DeleteFileA(temp.c_str());
  return true;
}

}  // namespace render
