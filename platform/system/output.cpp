// Outputs that appear under their name only when complete: an unnamed O_TMPFILE file in
// the target's folder, linked in under a hidden name and renamed over the target in one
// step. Where the file system has no unnamed files, a hidden named temporary that the
// interrupt handlers remove. Every step goes through the folder's descriptor, so a later
// chdir cannot send a step elsewhere.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "plx/system.h"
#include "system/cleanup.h"
#include "system/fd_io.h"
#include "system/testing.h"

namespace plx {

namespace {

std::atomic<bool> g_force_named{false};
std::atomic<PlxSyncHook> g_sync_hook{nullptr};
std::atomic<void*> g_sync_context{nullptr};

void Synced(const char* what) {
  if (PlxSyncHook hook = g_sync_hook.load()) hook(what, g_sync_context.load());
}
std::atomic<unsigned> g_next_temporary{0};

// How often a name already taken (a leftover of an earlier process with our pid) is
// tried again under the next number.
constexpr int kNameTries = 100;

void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    *folder = ".";
    *name = path;
  } else {
    *folder = slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
}

// Follows the symbolic links that `path` ends in: the file they reach is the one to
// replace, as a shell's `>` would write it, and the links stay. 0 or errno.
int FollowLinks(std::string* path) {
  for (int hops = 0;; ++hops) {
    char buffer[PATH_MAX];
    const ssize_t n = readlink(path->c_str(), buffer, sizeof buffer);
    if (n < 0) return errno == EINVAL || errno == ENOENT ? 0 : errno;
    if (hops == 40) return ELOOP;  // the kernel's own limit
    if (static_cast<size_t>(n) == sizeof buffer) return ENAMETOOLONG;
    std::string link(buffer, static_cast<size_t>(n));
    if (link[0] != '/') {
      std::string folder, name;
      SplitPath(*path, &folder, &name);
      link = folder + "/" + link;
    }
    *path = link;
  }
}

int OpenFolder(const std::string& folder, int* fd) {
  *fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that may be written but not listed still takes files; it cannot be synced.
  if (*fd < 0 && errno == EACCES) *fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return *fd < 0 ? errno : 0;
}

// ".NAME.<pid>-<n>.part", the name shortened to keep the whole within NAME_MAX bytes.
std::string TemporaryName(const std::string& name) {
  const std::string tail = "." + std::to_string(getpid()) + "-" +
                           std::to_string(g_next_temporary.fetch_add(1)) + ".part";
  return "." + name.substr(0, NAME_MAX - 1 - tail.size()) + tail;
}

}  // namespace

OutputFile::~OutputFile() {
  Discard();
}

int OutputFile::Create(const std::string& target) {
  Discard();
  if (target.empty()) return ENOENT;
  std::string path = target, folder, name;
  int err = FollowLinks(&path);
  if (err != 0) return err;
  SplitPath(path, &folder, &name);
  if (name.empty() || name == "." || name == "..") return EISDIR;
  if ((err = OpenFolder(folder, &folder_)) != 0) return err;
  struct stat old;
  const bool exists = fstatat(folder_, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) {
    err = errno;
  } else if (exists && S_ISDIR(old.st_mode)) {
    err = EISDIR;
  } else if (exists && !S_ISREG(old.st_mode)) {
    err = EOPNOTSUPP;  // a device or FIFO is written in place (WriteToDevice), not replaced
  }
  target_ = name;
  if (err == 0 && !g_force_named.load()) {
    fd_ = openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // EOPNOTSUPP: the file system has no unnamed files; EISDIR: the kernel has none.
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR) err = errno;
  }
  for (int tries = 0; err == 0 && fd_ < 0; ++tries) {
    const std::string temp = TemporaryName(name);
    err = MakeTemporary(
        folder_, temp,
        [&] {
          fd_ = openat(folder_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
          return fd_ < 0 ? errno : 0;
        },
        &slot_);
    if (err == 0) named_ = temp;
    if (err == EEXIST && tries + 1 < kNameTries) err = 0;
  }
  if (err != 0) {
    Discard();
    return err;
  }
  // The new file keeps the permissions of the one it replaces, as a file rewritten by a
  // shell's `>` does.
  if (exists) fchmod(fd_, old.st_mode & 0777);
  return 0;
}

int OutputFile::Write(const void* data, size_t n) {
  if (fd_ < 0) return EBADF;
  return WriteAll(fd_, data, n);
}

int OutputFile::Seek(int64_t offset, int whence, int64_t* position) {
  if (fd_ < 0) return EBADF;
  const int how = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : -1;
  if (how < 0) return EINVAL;
  const off_t at = lseek(fd_, static_cast<off_t>(offset), how);
  if (at < 0) return errno;
  *position = static_cast<int64_t>(at);
  return 0;
}

int OutputFile::LinkUnnamed() {
  // linkat from /proc/self/fd/N needs no privilege; AT_EMPTY_PATH needs
  // CAP_DAC_READ_SEARCH but works without /proc.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  for (int tries = 0;; ++tries) {
    const std::string temp = TemporaryName(target_);
    const int err = MakeTemporary(
        folder_, temp,
        [&] {
          if (linkat(AT_FDCWD, self.c_str(), folder_, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return 0;
          }
          const int first = errno;
          return linkat(fd_, "", folder_, temp.c_str(), AT_EMPTY_PATH) == 0 ? 0 : first;
        },
        &slot_);
    if (err == 0) named_ = temp;
    if (err != EEXIST || tries + 1 == kNameTries) return err;
  }
}

int OutputFile::Commit() {
  if (fd_ < 0) return EBADF;
  int err = fdatasync(fd_) == 0 || errno == EINVAL ? 0 : errno;
  Synced("data");
  if (err == 0 && named_.empty()) err = LinkUnnamed();
  if (err == 0 && renameat(folder_, named_.c_str(), folder_, target_.c_str()) != 0) err = errno;
  if (err != 0) {
    Discard();
    return err;
  }
  ForgetTemporary(slot_);
  slot_ = -1;
  named_.clear();
  // Puts the new name on disk. The replacement has happened whatever this reports, so a
  // failure here is no failure of the commit.
  fsync(folder_);
  Synced("folder");
  Discard();
  return 0;
}

void OutputFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!named_.empty()) {
    unlinkat(folder_, named_.c_str(), 0);
    named_.clear();
  }
  ForgetTemporary(slot_);
  slot_ = -1;
  if (folder_ >= 0) ::close(folder_);
  folder_ = -1;
  target_.clear();
}

}  // namespace plx

void PlxForceNamedTemporaries(bool force) {
  plx::g_force_named.store(force);
}

void PlxSetSyncHook(PlxSyncHook hook, void* context) {
  plx::g_sync_context.store(context);
  plx::g_sync_hook.store(hook);
}
