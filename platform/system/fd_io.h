// Whole writes on a descriptor, shared by the output file and the stream writers.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace plx {

// Writes all `n` bytes to `fd`, retrying short writes and EINTR. 0 or errno.
inline int WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t done = ::write(fd, p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += done;
    n -= static_cast<size_t>(done);
  }
  return 0;
}

}  // namespace plx
