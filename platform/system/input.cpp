// Reading from anything that can be opened: regular files, FIFOs, devices, the /dev/fd/N
// of a process substitution, standard input. Names are bytes and open as they stand.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "plx/system.h"

namespace plx {

namespace {

// The descriptor that "/dev/stdin", "/dev/fd/N" or "/proc/self/fd/N" names, or -1.
int NamedDescriptor(const std::string& path) {
  if (path == "/dev/stdin") return 0;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::string p(prefix);
    if (path.size() > p.size() && path.compare(0, p.size(), p) == 0) {
      char* end = nullptr;
      const long fd = std::strtol(path.c_str() + p.size(), &end, 10);
      if (*end == '\0' && fd >= 0 && fd <= 0x7FFFFFFF) return static_cast<int>(fd);
    }
  }
  return -1;
}

// The bytes left to read when `fd` is a regular file, -1 for anything else.
int64_t RemainingSize(int fd, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return -1;
  const off_t at = lseek(fd, 0, SEEK_CUR);
  return at >= 0 && at <= st.st_size ? static_cast<int64_t>(st.st_size - at) : st.st_size;
}

}  // namespace

InputFile::~InputFile() {
  Close();
}

int InputFile::Open(const std::string& path) {
  Close();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == ENXIO && NamedDescriptor(path) >= 0) {
    // A socket cannot be opened again by name; the descriptor itself still reads.
    fd = fcntl(NamedDescriptor(path), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) errno = ENXIO;
  }
  if (fd < 0) return errno;
  struct stat st;
  const int err = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (err != 0) {
    ::close(fd);
    return err;
  }
  fd_ = fd;
  owned_ = true;
  size_ = RemainingSize(fd, st);
  return 0;
}

void InputFile::OpenStandardInput() {
  Close();
  fd_ = 0;
  owned_ = false;
  struct stat st;
  size_ = fstat(0, &st) == 0 ? RemainingSize(0, st) : -1;
}

int InputFile::Read(void* buffer, size_t n, size_t* got) {
  *got = 0;
  if (fd_ < 0) return EBADF;
  for (;;) {
    const ssize_t done = ::read(fd_, buffer, n);
    if (done >= 0) {
      *got = static_cast<size_t>(done);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

void InputFile::Close() {
  if (owned_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  owned_ = false;
  size_ = -1;
}

}  // namespace plx
