// Files: CreateFileA with Windows' dispositions and sharing rules on top of open(2);
// reads, writes, flushes, seeks; DeleteFileA, a MoveFileA that never replaces a file and
// MoveFileExA, which may.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "core/fault.h"
#include "kernel/errno_map.h"
#include "kernel/file_object.h"
#include "win32/kernel.h"

namespace plx {

// Every live FileObject, so that a new open, a delete or a rename can be checked against
// the access and sharing of the handles already open on the same file.
class ShareTable {
 public:
  static ShareTable& get() {
    static ShareTable* t = new ShareTable;  // outlives late closes at exit
    return *t;
  }
  std::mutex mutex;

  // Whether a new open with (access, share) fits every open handle of (dev, ino).
  // Caller holds `mutex`.
  bool compatible(dev_t dev, ino_t ino, DWORD access, DWORD share) const {
    bool reads = access & GENERIC_READ, writes = access & GENERIC_WRITE;
    for (const FileObject* f : open_) {
      if (f->dev_ != dev || f->ino_ != ino) continue;
      if (reads && !(f->share_ & FILE_SHARE_READ)) return false;
      if (writes && !(f->share_ & FILE_SHARE_WRITE)) return false;
      if ((f->access_ & GENERIC_READ) && !(share & FILE_SHARE_READ)) return false;
      if ((f->access_ & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return false;
    }
    return true;
  }
  bool deletable(dev_t dev, ino_t ino) const {
    for (const FileObject* f : open_) {
      if (f->dev_ == dev && f->ino_ == ino && !(f->share_ & FILE_SHARE_DELETE)) return false;
    }
    return true;
  }
  void add(FileObject* f) { open_.push_back(f); }
  void remove(FileObject* f) {
    for (size_t i = 0; i < open_.size(); ++i) {
      if (open_[i] == f) {
        open_[i] = open_.back();
        open_.pop_back();
        return;
      }
    }
  }

 private:
  std::vector<FileObject*> open_;
};

FileObject::FileObject(int fd, DWORD access, DWORD share, dev_t dev, ino_t ino)
    : fd_(fd), access_(access), share_(share), dev_(dev), ino_(ino) {}

FileObject::~FileObject() {
  // Normally close() has run; this covers objects dropped without a CloseHandle.
  if (fd_ >= 0) close();
}

bool FileObject::close() {
  {
    std::lock_guard<std::mutex> lock(ShareTable::get().mutex);
    ShareTable::get().remove(this);
  }
  int fd = fd_;
  fd_ = -1;
  // Linux releases the descriptor even when close reports an error; do not retry.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
    set_last_error_from_errno(errno);
    return false;
  }
  return true;
}

bool FileObject::write(const void* data, DWORD size, DWORD* done) {
  *done = 0;
  if (!(access_ & GENERIC_WRITE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  const char* p = static_cast<const char*>(data);
  DWORD left = size;
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(win32_error_from_errno(errno, ERROR_WRITE_FAULT));
      return false;
    }
    p += n;
    left -= static_cast<DWORD>(n);
    *done += static_cast<DWORD>(n);
  }
  return true;
}

bool FileObject::read(void* data, DWORD size, DWORD* done) {
  *done = 0;
  if (!(access_ & GENERIC_READ)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  char* p = static_cast<char*>(data);
  DWORD left = size;
  while (left > 0) {
    ssize_t n = ::read(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(win32_error_from_errno(errno, ERROR_READ_FAULT));
      return false;
    }
    if (n == 0) break;  // end of file: success with fewer bytes
    p += n;
    left -= static_cast<DWORD>(n);
    *done += static_cast<DWORD>(n);
  }
  return true;
}

bool FileObject::flush() {
  if (!(access_ & GENERIC_WRITE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // Writes go straight to the kernel; flushing asks for them to reach the disk.
  if (fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    SetLastError(win32_error_from_errno(errno, ERROR_WRITE_FAULT));
    return false;
  }
  return true;
}

bool FileObject::seek(int64_t distance, DWORD method, int64_t* position) {
  int64_t base;
  if (method == FILE_BEGIN) {
    base = 0;
  } else if (method == FILE_CURRENT) {
    base = lseek(fd_, 0, SEEK_CUR);
  } else if (method == FILE_END) {
    struct stat st;
    base = fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (base < 0) {
    set_last_error_from_errno(errno);
    return false;
  }
  if ((distance < 0 && base + distance < 0) || (distance > 0 && base > INT64_MAX - distance)) {
    SetLastError(distance < 0 ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER);
    return false;
  }
  off_t target = static_cast<off_t>(base + distance);
  off_t got = lseek(fd_, target, SEEK_SET);
  if (got < 0) {
    set_last_error_from_errno(errno);
    return false;
  }
  *position = got;
  return true;
}

bool file_may_be_deleted(dev_t dev, ino_t ino) {
  std::lock_guard<std::mutex> lock(ShareTable::get().mutex);
  return ShareTable::get().deletable(dev, ino);
}

namespace {

bool valid_name(LPCSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (name[0] == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

// A file without any write permission bit is what Windows calls read-only.
bool read_only(const struct stat& st) {
  return (st.st_mode & 0222) == 0;
}

}  // namespace

}  // namespace plx

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE) {
  PLX_FAULT_POINT("CreateFileA", INVALID_HANDLE_VALUE);
  if (!plx::valid_name(lpFileName)) return INVALID_HANDLE_VALUE;
  if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING ||
      (dwCreationDisposition == TRUNCATE_EXISTING && !(dwDesiredAccess & GENERIC_WRITE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  DWORD access = dwDesiredAccess & (GENERIC_READ | GENERIC_WRITE);
  DWORD share = dwShareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // no waiting on a FIFO's other end
  if (access == (GENERIC_READ | GENERIC_WRITE)) {
    flags |= O_RDWR;
  } else if (access == GENERIC_WRITE) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }

  // A new file asked to be read-only gets no write permission (this handle may still write).
  mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  // Opening and the sharing check happen under one lock, and truncation only after the
  // check, so a refused open never destroys the contents another handle is using.
  plx::ShareTable& table = plx::ShareTable::get();
  std::unique_lock<std::mutex> lock(table.mutex);
  bool existed = true;
  int fd = -1;
  switch (dwCreationDisposition) {
    case CREATE_NEW:
      fd = open(lpFileName, flags | O_CREAT | O_EXCL, mode);
      existed = false;
      break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
      // Create, or else open what is there; a file removed in between (by another
      // process) is created after all. A few tries: a dangling link stays "existing".
      for (int attempt = 0; attempt < 3; ++attempt) {
        fd = open(lpFileName, flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
          existed = false;
          break;
        }
        if (errno != EEXIST) break;
        fd = open(lpFileName, flags);
        if (fd >= 0 || errno != ENOENT) break;
      }
      break;
    default:  // OPEN_EXISTING, TRUNCATE_EXISTING
      fd = open(lpFileName, flags);
      break;
  }
  if (fd < 0) {
    int err = errno;
    lock.unlock();
    if (err == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);
    } else if (err == EISDIR) {
      SetLastError(ERROR_ACCESS_DENIED);
    } else {
      plx::set_last_error_from_errno(err, lpFileName);
    }
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    if (!existed) unlink(lpFileName);
    lock.unlock();
    SetLastError(ERROR_ACCESS_DENIED);  // Windows opens no folder without backup semantics
    return INVALID_HANDLE_VALUE;
  }
  if (existed && (access & GENERIC_WRITE) && S_ISREG(st.st_mode) && plx::read_only(st)) {
    // Windows refuses to write a read-only file, whoever asks (even root here).
    ::close(fd);
    lock.unlock();
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (!table.compatible(st.st_dev, st.st_ino, access, share)) {
    ::close(fd);
    if (!existed) unlink(lpFileName);
    lock.unlock();
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  if (existed &&
      (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING)) {
    if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
      int err = errno;
      ::close(fd);
      lock.unlock();
      plx::set_last_error_from_errno(err);
      return INVALID_HANDLE_VALUE;
    }
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  auto file = std::make_shared<plx::FileObject>(fd, access, share, st.st_dev, st.st_ino);
  table.add(file.get());
  lock.unlock();
  HANDLE h = plx::register_kernel_object(plx::HandleKind::File, file);
  // Success sets the last error too: ERROR_ALREADY_EXISTS when CREATE_ALWAYS or OPEN_ALWAYS
  // found the file, otherwise 0.
  bool report_existing =
      existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
  SetLastError(report_existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

namespace {

// The checks ReadFile and WriteFile share: a live kernel object, no overlapped I/O, a
// buffer where bytes are to move. Null (with the last error set) when a check fails.
std::shared_ptr<plx::KernelObject> io_target(HANDLE h, const void* buffer, DWORD bytes,
                                             LPOVERLAPPED overlapped, LPDWORD transferred) {
  if (transferred != nullptr) *transferred = 0;
  std::shared_ptr<plx::KernelObject> obj = plx::find_any_kernel_object(h);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (overlapped != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (buffer == nullptr && bytes > 0) {
    SetLastError(ERROR_NOACCESS);
    return nullptr;
  }
  return obj;
}

}  // namespace

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  PLX_FAULT_POINT("WriteFile", FALSE);
  std::shared_ptr<plx::KernelObject> obj =
      io_target(hFile, lpBuffer, nNumberOfBytesToWrite, lpOverlapped, lpNumberOfBytesWritten);
  if (!obj) return FALSE;
  DWORD done = 0;
  bool ok = obj->write(lpBuffer, nNumberOfBytesToWrite, &done);
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = done;
  return ok ? TRUE : FALSE;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  PLX_FAULT_POINT("ReadFile", FALSE);
  std::shared_ptr<plx::KernelObject> obj =
      io_target(hFile, lpBuffer, nNumberOfBytesToRead, lpOverlapped, lpNumberOfBytesRead);
  if (!obj) return FALSE;
  DWORD done = 0;
  bool ok = obj->read(lpBuffer, nNumberOfBytesToRead, &done);
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = done;
  return ok ? TRUE : FALSE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
  PLX_FAULT_POINT("FlushFileBuffers", FALSE);
  std::shared_ptr<plx::KernelObject> obj = plx::find_any_kernel_object(hFile);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return obj->flush() ? TRUE : FALSE;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod) {
  PLX_FAULT_POINT("SetFilePointer", INVALID_SET_FILE_POINTER);
  auto file = plx::find_kernel_object_as<plx::FileObject>(hFile, plx::HandleKind::File);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  // Without a high part the distance is a signed 32-bit value; with one, the two halves
  // form a signed 64-bit distance.
  int64_t distance = lDistanceToMove;
  if (lpDistanceToMoveHigh != nullptr) {
    distance = static_cast<int64_t>(
        (static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
        static_cast<uint32_t>(lDistanceToMove));
  }
  int64_t position = 0;
  if (lpDistanceToMoveHigh == nullptr) {
    // The new position must be expressible in 32 bits; check before moving.
    int64_t current = 0;
    if (!file->seek(0, FILE_CURRENT, &current)) return INVALID_SET_FILE_POINTER;
    if (!file->seek(distance, dwMoveMethod, &position)) return INVALID_SET_FILE_POINTER;
    if (position > 0xFFFFFFFF) {
      file->seek(current, FILE_BEGIN, &position);
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
    }
  } else if (!file->seek(distance, dwMoveMethod, &position)) {
    return INVALID_SET_FILE_POINTER;
  }
  if (lpDistanceToMoveHigh != nullptr) {
    *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
  }
  // A low part of 0xFFFFFFFF is a valid position with a high part; callers tell it from a
  // failure by a last error of 0.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(static_cast<uint64_t>(position) & 0xFFFFFFFFu);
}

BOOL DeleteFileA(LPCSTR lpFileName) {
  PLX_FAULT_POINT("DeleteFileA", FALSE);
  if (!plx::valid_name(lpFileName)) return FALSE;
  struct stat st;
  if (lstat(lpFileName, &st) != 0) {
    plx::set_last_error_from_errno(errno, lpFileName);
    return FALSE;
  }
  if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && plx::read_only(st))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!plx::file_may_be_deleted(st.st_dev, st.st_ino)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (unlink(lpFileName) != 0) {
    plx::set_last_error_from_errno(errno, lpFileName);
    return FALSE;
  }
  return TRUE;
}

namespace {

// The folder that holds `path`'s entry.
std::string folder_of(const char* path) {
  std::string folder(path);
  const size_t slash = folder.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : folder.substr(0, slash == 0 ? 1 : slash);
}

// Puts a rename on disk: the folder entry lives in the target's folder.
bool sync_folder_of(const char* path) {
  int fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Copies everything readable from `in` to `out` and puts it on disk; errno on failure.
bool copy_bytes(int in, int out) {
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf.data() + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return false;
      off += w;
    }
  }
  return fsync(out) == 0;
}

// Gives the finished copy `temp` its name `to` in one step: over an existing file when
// `replace`, else only while the name is free (a hard link where the file system cannot
// rename so). 0 or the errno.
int place_copy(const char* temp, const char* to, bool replace) {
  if (replace) return rename(temp, to) == 0 ? 0 : errno;
  if (renameat2(AT_FDCWD, temp, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  if (link(temp, to) != 0) return errno;
  unlink(temp);
  return 0;
}

// Moves a file to another file system: a copy into a temporary beside the target, renamed
// onto the target's name (over it when `replace`), then the source removed. Until that
// rename nothing has changed, and every failure before it removes the temporary, so a
// copy that fails part-way leaves the source and any target as they were. A source that
// cannot be removed once the copy is in place stays, and the move still succeeds, as
// Windows documents for a move by copy.
bool copy_across_devices(const char* from, const char* to, const struct stat& st, bool replace,
                         bool writeThrough) {
  if (!S_ISREG(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);  // folders may not cross volumes
    return false;
  }
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    plx::set_last_error_from_errno(errno, from);
    return false;
  }
  std::string temp = folder_of(to) + "/.plx-move-XXXXXX";
  int out = mkostemp(&temp[0], O_CLOEXEC);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    plx::set_last_error_from_errno(err, to);
    return false;
  }
  bool ok = fchmod(out, st.st_mode & 07777) == 0 && copy_bytes(in, out);
  int err = ok ? 0 : errno;
  if (::close(out) != 0 && ok) ok = false, err = errno;
  ::close(in);
  if (ok) {
    err = place_copy(temp.c_str(), to, replace);
    ok = err == 0;
  }
  if (!ok) {
    unlink(temp.c_str());
    if (err == EEXIST) {
      SetLastError(ERROR_ALREADY_EXISTS);
    } else {
      plx::set_last_error_from_errno(err, to);
    }
    return false;
  }
  unlink(from);
  if (writeThrough && !sync_folder_of(to)) {
    plx::set_last_error_from_errno(errno, to);
    return false;
  }
  return true;
}

}  // namespace

BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  PLX_FAULT_POINT("MoveFileA", FALSE);
  // MoveFile is MoveFileEx that may copy across volumes and never replaces a target.
  return MoveFileExA(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
  PLX_FAULT_POINT("MoveFileExA", FALSE);
  const DWORD known = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED |
                      MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_WRITE_THROUGH |
                      MOVEFILE_CREATE_HARDLINK | MOVEFILE_FAIL_IF_NOT_TRACKABLE;
  if ((dwFlags & ~known) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwFlags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!plx::valid_name(lpExistingFileName) || !plx::valid_name(lpNewFileName)) return FALSE;
  struct stat st;
  if (lstat(lpExistingFileName, &st) != 0) {
    plx::set_last_error_from_errno(errno, lpExistingFileName);
    return FALSE;
  }
  if (!plx::file_may_be_deleted(st.st_dev, st.st_ino)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  const bool replace = (dwFlags & MOVEFILE_REPLACE_EXISTING) != 0;
  struct stat target;
  const bool targetExists = lstat(lpNewFileName, &target) == 0;
  if (targetExists && replace && !(target.st_dev == st.st_dev && target.st_ino == st.st_ino)) {
    if (S_ISDIR(target.st_mode) || S_ISDIR(st.st_mode) ||
        (!S_ISLNK(target.st_mode) && plx::read_only(target))) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (!plx::file_may_be_deleted(target.st_dev, target.st_ino)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return FALSE;
    }
  }
  int err = 0;
  if (replace) {
    if (rename(lpExistingFileName, lpNewFileName) == 0) {
      if ((dwFlags & MOVEFILE_WRITE_THROUGH) && !sync_folder_of(lpNewFileName)) {
        plx::set_last_error_from_errno(errno, lpNewFileName);
        return FALSE;
      }
      return TRUE;
    }
    err = errno;
  } else {
    if (renameat2(AT_FDCWD, lpExistingFileName, AT_FDCWD, lpNewFileName, RENAME_NOREPLACE) == 0) {
      if ((dwFlags & MOVEFILE_WRITE_THROUGH) && !sync_folder_of(lpNewFileName)) {
        plx::set_last_error_from_errno(errno, lpNewFileName);
        return FALSE;
      }
      return TRUE;
    }
    err = errno;
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
      if (!S_ISDIR(st.st_mode) && link(lpExistingFileName, lpNewFileName) == 0) {
        unlink(lpExistingFileName);
        return TRUE;
      }
      err = errno;
    }
    if (err == EEXIST) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
  }
  if (err == EXDEV) {
    if (!(dwFlags & MOVEFILE_COPY_ALLOWED)) {
      SetLastError(ERROR_NOT_SAME_DEVICE);
      return FALSE;
    }
    if (!replace && targetExists) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    return copy_across_devices(lpExistingFileName, lpNewFileName, st, replace,
                               (dwFlags & MOVEFILE_WRITE_THROUGH) != 0)
               ? TRUE
               : FALSE;
  }
  plx::set_last_error_from_errno(err, lpNewFileName);
  return FALSE;
}
