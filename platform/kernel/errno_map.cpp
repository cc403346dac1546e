/*
 * Translates errno values into Win32 error codes with a fixed switch, and refines the one case
 * errno leaves open. ENOENT does not say whether the file or its folder is missing, so the folder
 * is looked up separately when a path is known.
 */
#include "kernel/errno_map.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "win32/error.h"

namespace plx {

DWORD win32_error_from_errno(int err, DWORD fallback) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EFBIG:
      return ERROR_FILE_TOO_LARGE;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case ENOTSUP:
      return ERROR_NOT_SUPPORTED;
    case EFAULT:
      return ERROR_NOACCESS;
    default:
      return fallback;
  }
}

DWORD missing_path_error(const char* path) {
  if (path == nullptr) return ERROR_FILE_NOT_FOUND;
  std::string s(path);
  size_t slash = s.find_last_of('/');
  if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;  // the current folder exists
  // For "/a.txt" the slash is at 0 and substr would give an empty name, which stat rejects, so the
  // root is named explicitly; "/x/a.txt" gives "/x".
  std::string folder = slash == 0 ? std::string("/") : s.substr(0, slash);
  struct stat st;
  // stat follows links, so a link to a folder counts as a folder.
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

void set_last_error_from_errno(int err, const char* path) {
  DWORD code = win32_error_from_errno(err);
  // The lookup's own stat may overwrite errno, but err is already a copy.
  if (err == ENOENT && path != nullptr) code = missing_path_error(path);
  SetLastError(code);
}

}  // namespace plx
