// Reading an image file by the exact bytes of its name.
#pragma once

#include <cstddef>
#include <string>

#include "win32/gdiplus.h"

namespace plx::image {

// The narrow (UTF-8) form of a wide path, byte for byte what the narrow-to-wide conversion
// started from. 0 on success; otherwise the system error, ERROR_NO_UNICODE_TRANSLATION when
// the wide text holds a value that is no character.
DWORD narrow_path(const WCHAR* wide, std::string* narrow);

struct FileRead {
  Gdiplus::Status status = Gdiplus::GenericError;
  DWORD error = 0;    // the system reason that goes with a failure, 0 for none
  std::string bytes;  // the bytes read when status is Ok
};

// The largest file that is read whole: an uncompressed picture at the size bound (32-bit
// BMP, 8-bit RGBA PAM), with room for its headers, and little enough that the file and
// its decoded pixels together stay well within a GiB.
constexpr size_t kMaxFileBytes = size_t{1} << 29;

// Reads at most `limit` bytes from the start of the regular file at `path` (UTF-8).
// Missing file or folder on the way: FileNotFound (ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND). A folder, a device or a pipe, or no permission: Win32Error
// (ERROR_ACCESS_DENIED). `*total` receives the file's full size.
FileRead read_file_head(const std::string& path, size_t limit, size_t* total);

}  // namespace plx::image
