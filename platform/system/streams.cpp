// Writing to standard output and to devices and FIFOs, which are written in place (they
// cannot be replaced), and whether standard error is a terminal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "plx/system.h"
#include "system/fd_io.h"

namespace plx {

int WriteStandardOutput(const void* data, size_t n) {
  return WriteAll(1, data, n);
}

int WriteToDevice(const std::string& path, const void* data, size_t n) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  int err = fstat(fd, &st) != 0 ? errno : 0;
  // A regular file written in place would keep the old file's tail and be half new when
  // interrupted; it goes through OutputFile.
  if (err == 0 && S_ISREG(st.st_mode)) err = EOPNOTSUPP;
  if (err == 0) err = WriteAll(fd, data, n);
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  return err;
}

bool StandardErrorIsTerminal() {
  return isatty(2) == 1;
}

}  // namespace plx
