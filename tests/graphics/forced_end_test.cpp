// A draw thread that does not end within four waits ends the whole process with code 1;
// should that fail, the surface is left unreleased under the running thread.
#include <atomic>
#include <chrono>
#include <cstdlib>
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

// Exit codes of the child below, one per thing it found wrong.
enum LeakCheck {
  kLeftUnreleased = 9,
  kNoWindow = 20,
  kNoStart,
  kObjectReleased,
  kBufferReleased,
  kThreadStopped,
};

std::atomic<int> g_stuckPasses{0};

int StuckCountingFrame(CKCG*, int) {
  for (;;) {
    ++g_stuckPasses;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 1;
}

// Runs in the child: the forced end fails, so the thread runs on after the deletion and
// everything it could touch must still be there.
void RunStuckSurfaceWhoseEndFails() {
  TestWindow window(16, 16);
  if (window.hWnd == nullptr) std::_Exit(kNoWindow);
  CKCG* cg = new CKCG(window.hWnd);
  cg->_create_layer(CKCGLayer{});
  cg->_set_no_wait(false);
  if (cg->_start_thread(50.0f, nullptr, StuckCountingFrame) != 0) std::_Exit(kNoStart);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  HGDIOBJ objects[] = {cg->layers.Item(0)->hbm, cg->layers.Item(1)->hbm, cg->hdcLayer, cg->hdcBack,
                       cg->hbmBack};
  DWORD* pixels = cg->dibDst;
  const int count = cg->width * cg->height;
  for (int i = 0; i < count; ++i) pixels[i] = 0x00C0FFEEu + i;
  PlxFailNext("TerminateProcess", ERROR_ACCESS_DENIED);
  delete cg;  // four timeouts, a failed forced end, then no release
  for (HGDIOBJ obj : objects) {
    if (GetObjectType(obj) == 0) std::_Exit(kObjectReleased);
  }
  for (int i = 0; i < count; ++i) {
    if (pixels[i] != 0x00C0FFEEu + i) std::_Exit(kBufferReleased);
  }
  int passes = g_stuckPasses;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (g_stuckPasses == passes) std::_Exit(kThreadStopped);
  // Without running exit handlers: the thread is still inside the surface's callback.
  std::_Exit(kLeftUnreleased);
}

TEST(GraphicsForcedEnd, AFailedForcedEndLeavesTheSurfaceUnreleased) {
  GTEST_FLAG_SET(death_test_style, "fast");
  TempLog log;
  EXPECT_EXIT(RunStuckSurfaceWhoseEndFails(), ::testing::ExitedWithCode(kLeftUnreleased), "");
  std::string text = log.Text();
  EXPECT_EQ(log.Count("WaitForSingleObject timeout"), 4) << text;
  EXPECT_EQ(log.Count("ERROR [kcg:3818] "), 1) << text;
  EXPECT_EQ(log.Count("surface not released"), 1) << text;
}

}  // namespace
