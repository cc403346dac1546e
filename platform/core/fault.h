// The platform side of the test-only fault switch (win32/testing.h).
#pragma once

#include "win32/types.h"

namespace plx {

// True when a failure is pending for `function`; then it has set the last error to the
// requested code and the caller returns its documented failure result at once.
// Cheap when no failure is pending anywhere (one relaxed atomic load).
bool fault_hit(const char* function);

}  // namespace plx

// At the top of a platform function: `PLX_FAULT_POINT("GetDC", nullptr);`
#define PLX_FAULT_POINT(name, failure_result) \
  do {                                        \
    if (::plx::fault_hit(name)) return failure_result; \
  } while (0)
