#include <gtest/gtest.h>

#include <cstring>

#include "kerror.h"
#include "win32/crt.h"

namespace {

TEST(KErrorTest, HandlerThrowsItsArguments) {
  bool thrown = false;
  try {
    InvalidParameterHandler(L"expr", L"func", L"file.c", 42, 7);
  } catch (const CInvPrmException& e) {
    thrown = true;
    EXPECT_STREQ(e.expression, L"expr");
    EXPECT_STREQ(e.function, L"func");
    EXPECT_STREQ(e.file, L"file.c");
    EXPECT_EQ(e.line, 42u);
    EXPECT_EQ(e.reserved, 7u);
  }
  EXPECT_TRUE(thrown);
}

// Installed in the runtime, the handler turns a rejected argument into an exception
// raised from inside the runtime function, and the previous handler comes back.
TEST(KErrorTest, InstalledHandlerRaisesFromRuntimeFunctions) {
  _invalid_parameter_handler previous = _set_invalid_parameter_handler(InvalidParameterHandler);
  char small[4] = "abc";
  char buffer[8];
  int raised = 0;
  try {
    strcpy_s(small, sizeof small, "too long");
  } catch (const CInvPrmException&) {
    ++raised;
  }
  try {
    sprintf_s(buffer, sizeof buffer, "%s", "does not fit");
  } catch (const CInvPrmException&) {
    ++raised;
  }
  EXPECT_EQ(_set_invalid_parameter_handler(previous), &InvalidParameterHandler);
  EXPECT_EQ(raised, 2);
  // Without it the same call reports its error code instead.
  EXPECT_NE(strcpy_s(small, sizeof small, "too long"), 0);
}

}  // namespace
