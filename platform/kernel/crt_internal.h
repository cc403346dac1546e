// The report path shared by the _s functions.
#pragma once

#include "win32/crt.h"

namespace plx {

// Sets errno to `code`, calls the installed invalid-parameter handler (if any) with five
// null/zero arguments, and returns `code` once it returns. The handler may throw: callers
// put their buffers into their documented error state first and hold no lock here.
errno_t report_invalid_parameter(errno_t code);

}  // namespace plx
