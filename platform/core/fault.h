// The platform side of the test-only fault switch (win32/testing.h).
#pragma once

#include <atomic>

#include "win32/types.h"

namespace plx {

// How many failures are pending anywhere; read inline so that a fault point costs one
// relaxed load in a normal run (some sit on per-pixel paths).
extern std::atomic<int> g_pending_fault_count;

// The slow path of fault_hit: looks the function up among the pending failures.
bool fault_hit_pending(const char* function);

// True when a failure is pending for `function`; then it has set the last error to the
// requested code and the caller returns its documented failure result at once.
inline bool fault_hit(const char* function) {
  if (g_pending_fault_count.load(std::memory_order_relaxed) == 0) return false;
  return fault_hit_pending(function);
}

}  // namespace plx

// At the top of a platform function: `PLX_FAULT_POINT("GetDC", nullptr);`
#define PLX_FAULT_POINT(name, failure_result) \
  do {                                        \
    if (::plx::fault_hit(name)) return failure_result; \
  } while (0)
