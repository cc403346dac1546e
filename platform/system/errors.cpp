// Error texts: strerror's, the ones a Linux user knows from every other program.
#include <cerrno>
#include <cstring>
#include <string>

#include "plx/system.h"

namespace plx {

std::string ErrorText(int err) {
  char buffer[256];
  // The GNU strerror_r: thread-safe, and it returns the text (perhaps not in `buffer`).
  return strerror_r(err, buffer, sizeof buffer);
}

int TooLargeError() {
  return EFBIG;
}

}  // namespace plx
