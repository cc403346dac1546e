// errno values of the Linux calls behind the file functions, as Win32 error codes.
#pragma once

#include "win32/types.h"

namespace plx {

// The Win32 code for a POSIX errno value; `fallback` for values with no closer match.
DWORD win32_error_from_errno(int err, DWORD fallback = 31 /* ERROR_GEN_FAILURE */);

// For a path call that failed with ENOENT: ERROR_PATH_NOT_FOUND when the folder part of
// `path` does not exist (or is not a folder), else ERROR_FILE_NOT_FOUND.
DWORD missing_path_error(const char* path);

// Sets the last error from errno (with missing_path_error for ENOENT when path is given).
void set_last_error_from_errno(int err, const char* path = nullptr);

}  // namespace plx
