// Which file a path reaches, by device and inode, so that a batch can tell in one lookup
// whether an output would overwrite one of its inputs, whatever names reach them.
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "plx/system.h"

namespace plx {

namespace {

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kFolder;
  if (S_ISFIFO(mode)) return FileKind::kPipe;
  if (S_ISCHR(mode)) return FileKind::kCharDevice;
  return FileKind::kOther;
}

}  // namespace

int StatPath(const std::string& path, FileKind* kind, FileId* id) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (kind != nullptr) *kind = FileKind::kMissing;
    if (id != nullptr) *id = FileId{};
    return err;
  }
  if (kind != nullptr) *kind = KindOf(st.st_mode);
  if (id != nullptr) {
    id->device = static_cast<uint64_t>(st.st_dev);
    id->inode = static_cast<uint64_t>(st.st_ino);
  }
  return 0;
}

}  // namespace plx
