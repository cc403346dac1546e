#include <atomic>
#include <cerrno>

#include "kernel/crt_internal.h"

namespace {
std::atomic<_invalid_parameter_handler> g_handler{nullptr};
}

_invalid_parameter_handler _set_invalid_parameter_handler(_invalid_parameter_handler pNew) {
  return g_handler.exchange(pNew);
}

_invalid_parameter_handler _get_invalid_parameter_handler(void) {
  return g_handler.load();
}

namespace plx {

errno_t report_invalid_parameter(errno_t code) {
  errno = code;
  // Without a handler the function returns its error code; a Windows process would end
  // here, in its default handler.
  if (_invalid_parameter_handler h = g_handler.load()) {
    h(nullptr, nullptr, nullptr, 0, 0);
    errno = code;
  }
  return code;
}

}  // namespace plx
