// The test clock's side of the calls that pass time (win32/testing.h), shared by Sleep and
// the timed waits on events, so that a paced loop sleeps the same way through either.
#pragma once

#include "win32/types.h"

namespace plx {

// With a test clock installed: lets `ms` pass as Sleep does there (the sleep hook runs,
// or the clock moves forward by ms), yields, and returns true. With the real clock: does
// nothing and returns false.
bool pass_test_clock_time(DWORD ms);

}  // namespace plx
