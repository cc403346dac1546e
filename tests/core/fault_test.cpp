/*
 * Checks injected failures and the per-thread last error. A test arms a function name through
 * PlxFailNext, then asks plx::fault_hit directly, so no real call is made. PlxFaultReset comes
 * first so that nothing armed earlier counts.
 */
#include "core/fault.h"

#include <gtest/gtest.h>

#include <thread>

#include "win32/error.h"
#include "win32/testing.h"

namespace {

int CallsUntilFailure(const char* name, int limit) {
  for (int i = 0; i < limit; ++i) {
    if (plx::fault_hit(name)) return i;
  }
  return -1;
}

TEST(FaultSwitch, FailsTheNamedFunctionOnlyAfterSkipping) {
  PlxFaultReset();
  // Count 1, skip 2: calls 0 and 1 pass and call 2 fails, so the helper returns 2; ten more calls
  // find nothing left.
  PlxFailNext("GetDC", ERROR_INVALID_WINDOW_HANDLE, 1, 2);
  EXPECT_FALSE(plx::fault_hit("ReleaseDC"));
  EXPECT_EQ(CallsUntilFailure("GetDC", 10), 2);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(CallsUntilFailure("GetDC", 10), -1) << "a single failure was asked for";
}

TEST(FaultSwitch, CountsAndResets) {
  PlxFaultReset();
  PlxFailNext("CreateThread", ERROR_NOT_ENOUGH_MEMORY, 2);
  EXPECT_TRUE(plx::fault_hit("CreateThread"));
  EXPECT_TRUE(plx::fault_hit("CreateThread"));
  EXPECT_FALSE(plx::fault_hit("CreateThread"));
  PlxFailNext("CreateThread", ERROR_NOT_ENOUGH_MEMORY, 5);
  PlxFaultReset();
  EXPECT_FALSE(plx::fault_hit("CreateThread"));
}

TEST(LastError, IsPerThread) {
  SetLastError(5);
  DWORD other = 1234;
  std::thread([&] { other = GetLastError(); }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(GetLastError(), 5u);
}

}  // namespace
