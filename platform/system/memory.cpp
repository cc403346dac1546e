// The memory a batch may plan with: what the system can give without swapping, and the
// room left under the process's address-space limit.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "plx/system.h"

namespace plx {

namespace {

// The start of a small /proc file, NUL-terminated; false when it cannot be read.
bool ReadProcFile(const char* path, char* buffer, size_t size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t used = 0;
  while (used + 1 < size) {
    const ssize_t n = read(fd, buffer + used, size - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<size_t>(n);
  }
  close(fd);
  buffer[used] = '\0';
  return used > 0;
}

}  // namespace

uint64_t AvailableMemory() {
  char text[8192];
  if (!ReadProcFile("/proc/meminfo", text, sizeof text)) return 0;
  const char* line = std::strstr(text, "MemAvailable:");
  if (line == nullptr) return 0;
  // "MemAvailable:   24217804 kB"
  return std::strtoull(line + std::strlen("MemAvailable:"), nullptr, 10) * 1024;
}

uint64_t AddressSpaceRoom() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  // The first field of statm is the whole mapped size in pages, which is what the limit
  // counts (not the resident part). Without /proc, the whole limit.
  char text[256];
  const uint64_t pages =
      ReadProcFile("/proc/self/statm", text, sizeof text) ? std::strtoull(text, nullptr, 10) : 0;
  const uint64_t mapped = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const uint64_t cap = static_cast<uint64_t>(limit.rlim_cur);
  return cap > mapped ? cap - mapped : 0;
}

}  // namespace plx
