#include "image/file_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "win32/error.h"
#include "win32/kernel.h"

namespace plx::image {

namespace {

FileRead failure(Gdiplus::Status status, DWORD error) {
  FileRead r;
  r.status = status;
  r.error = error;
  return r;
}

FileRead failure_from_errno(int err) {
  switch (err) {
    case ENOENT:
      return failure(Gdiplus::FileNotFound, ERROR_FILE_NOT_FOUND);
    case ENOTDIR:
      return failure(Gdiplus::FileNotFound, ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EISDIR:
      return failure(Gdiplus::Win32Error, ERROR_ACCESS_DENIED);
    case ENAMETOOLONG:
      return failure(Gdiplus::Win32Error, ERROR_FILENAME_EXCED_RANGE);
    case ENOMEM:
      return failure(Gdiplus::OutOfMemory, ERROR_NOT_ENOUGH_MEMORY);
    case EMFILE:
    case ENFILE:
      return failure(Gdiplus::Win32Error, ERROR_TOO_MANY_OPEN_FILES);
    default:
      return failure(Gdiplus::Win32Error, ERROR_READ_FAULT);
  }
}

}  // namespace

DWORD narrow_path(const WCHAR* wide, std::string* narrow) {
  narrow->clear();
  // The platform's own conversion, so that a name turned wide by MultiByteToWideChar comes
  // back as the very bytes it started from.
  const int size =
      WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return GetLastError() != 0 ? GetLastError() : ERROR_NO_UNICODE_TRANSLATION;
  narrow->resize(static_cast<size_t>(size));
  if (WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, wide, -1, narrow->data(), size, nullptr,
                          nullptr) != size) {
    return GetLastError() != 0 ? GetLastError() : ERROR_NO_UNICODE_TRANSLATION;
  }
  narrow->pop_back();  // the terminator
  return 0;
}

FileRead read_file_head(const std::string& path, size_t limit, size_t* total) {
  *total = 0;
  if (path.empty()) return failure(Gdiplus::FileNotFound, ERROR_FILE_NOT_FOUND);
  // A std::string path is taken as bytes, with no locale conversion.
  const std::filesystem::path fs_path(path);
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(fs_path, ec);
  if (ec && st.type() != std::filesystem::file_type::not_found) {
    return failure_from_errno(ec.value());
  }
  if (st.type() == std::filesystem::file_type::not_found) {
    return failure_from_errno(ec && ec.value() == ENOTDIR ? ENOTDIR : ENOENT);
  }
  // Opening a pipe or device could block or never end; a folder has no bytes.
  if (!std::filesystem::is_regular_file(st)) {
    return failure(Gdiplus::Win32Error, ERROR_ACCESS_DENIED);
  }
  const uintmax_t size = std::filesystem::file_size(fs_path, ec);
  if (ec) return failure_from_errno(ec.value());
  *total = size > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(size);

  errno = 0;
  std::ifstream in(fs_path, std::ios::binary);
  if (!in.is_open()) return failure_from_errno(errno != 0 ? errno : EACCES);
  FileRead r;
  const size_t want = std::min(limit, *total);
  try {
    r.bytes.resize(want);
  } catch (const std::bad_alloc&) {
    return failure(Gdiplus::OutOfMemory, ERROR_NOT_ENOUGH_MEMORY);
  }
  in.read(r.bytes.data(), static_cast<std::streamsize>(want));
  const size_t got = static_cast<size_t>(in.gcount());
  if (got < want && in.bad()) return failure(Gdiplus::Win32Error, ERROR_READ_FAULT);
  // The file may have shrunk since it was measured; what is there is what it holds.
  r.bytes.resize(got);
  if (got < want) *total = got;
  r.status = Gdiplus::Ok;
  return r;
}

}  // namespace plx::image
