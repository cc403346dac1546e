// A draw thread that does not end within four waits ends the whole process with code 1.
#include <atomic>
#include <chrono>
#include <thread>

#include "graphics_fixture.h"

using kcgtest::TempLog;
using kcgtest::TestWindow;

namespace {

int StuckFrame(CKCG*, int) {
  // Never returns: the frame callback is stuck in some endless work.
  for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return 1;
}

void RunStuckSurface() {
  TestWindow window(16, 16);
  if (window.hWnd == nullptr) std::exit(3);
  CKCG* cg = new CKCG(window.hWnd);
  cg->_set_no_wait(false);
  if (cg->_start_thread(50.0f, nullptr, StuckFrame) != 0) std::exit(4);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let it reach the callback
  delete cg;  // stops the thread first: four timeouts, then the process ends
  std::exit(5);
}

TEST(GraphicsForcedEnd, FourTimeoutsEndTheProcessWithCodeOne) {
  GTEST_FLAG_SET(death_test_style, "fast");
  TempLog log;
  EXPECT_EXIT(RunStuckSurface(), ::testing::ExitedWithCode(1), "");
  std::string text = log.Text();
  EXPECT_EQ(log.Count("WaitForSingleObject timeout"), 4) << text;
  EXPECT_EQ(log.Count("TerminateProcess"), 1) << text;
  EXPECT_LT(text.find("WaitForSingleObject timeout"), text.find("TerminateProcess"));
  EXPECT_EQ(log.Count("ERROR"), 0) << text;
}

}  // namespace
