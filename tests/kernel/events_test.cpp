// Events: reset modes, waking a waiting thread, names within the process, handle rules,
// failures, and timed waits on the test clock. Waits are real but short.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "win32/testing.h"
#include "win32/windows.h"

namespace {

// Runs the event calls on one thread and across real waiting threads, checking wait results,
// last-error codes and which waiters wake. Handles from Make are collected in the fixture, and
// TearDown closes them and undoes the process-wide test settings: injected faults, the sleep hook
// and the test clock. Tests that check closing itself call CreateEventA directly and close by
// hand. The threaded tests sleep briefly so that waiters can block, then poll a counter within a
// time limit. The timed-wait test instead installs RecordingHook, which logs each sleep, moves the
// test clock and can set an event in mid-wait.
class Events : public ::testing::Test {
 protected:
  // GoogleTest runs this after a failed ASSERT too, so a test that leaves early still hands on a
  // real clock and no hook. That matters for the hook, whose context is a record on the test's own
  // stack.
  void TearDown() override {
    for (HANDLE h : handles) CloseHandle(h);
    PlxFaultReset();
    PlxSetTestSleepHook(nullptr, nullptr);
    PlxUseRealClock();
  }
  // Callers read GetLastError right after this returns, so nothing that changes the last error may
  // be added after CreateEventA. A failed creation is returned but not stored.
  HANDLE Make(BOOL manualReset, BOOL initiallySet, const char* name = nullptr) {
    HANDLE h = CreateEventA(nullptr, manualReset, initiallySet, name);
    if (h != nullptr) handles.push_back(h);
    return h;
  }

  // A test must not close a handle held here, as TearDown would then close it a second time.
  std::vector<HANDLE> handles;
};

TEST_F(Events, ManualResetStaysSetAutoResetLetsOneWaitThrough) {
  struct {
    BOOL manualReset;
    DWORD secondWait;  // the result of a second wait after one set
  } const cases[] = {{TRUE, WAIT_OBJECT_0}, {FALSE, WAIT_TIMEOUT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manualReset ? "manual reset" : "auto reset");
    HANDLE e = Make(c.manualReset, FALSE);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // The zero wait above only polls; this one has to block and run out its time.
    EXPECT_EQ(WaitForSingleObject(e, 20), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(SetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    // The wait before this one used up an auto-reset event, so here it times out, while a
    // manual-reset event still passes.
    EXPECT_EQ(WaitForSingleObject(e, 0), c.secondWait);
    // Set again first, because the auto-reset case is already clear here and ResetEvent would have
    // nothing to undo.
    EXPECT_TRUE(SetEvent(e));
    EXPECT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // Created set: the first wait passes at once.
    HANDLE set = Make(c.manualReset, TRUE);
    EXPECT_EQ(WaitForSingleObject(set, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(set, 0), c.secondWait);
  }
}

TEST_F(Events, ASetWakesALongWaitAtOnce) {
  HANDLE e = Make(TRUE, FALSE);
  ASSERT_NE(e, nullptr);
  // 0xDEAD is no wait result, so it marks a wait that has not returned yet.
  std::atomic<DWORD> result{0xDEAD};
  auto start = std::chrono::steady_clock::now();
  std::thread waiter([&] { result = WaitForSingleObject(e, 60000); });
  // Gives the waiter time to block. If it starts late the test still passes, since a manual-reset
  // event stays set.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(result.load(), 0xDEADu) << "returned before the set";
  EXPECT_TRUE(SetEvent(e));
  waiter.join();
  EXPECT_EQ(result.load(), static_cast<DWORD>(WAIT_OBJECT_0));
  // Ten seconds leaves room for a slow machine yet is far below the 60-second timeout, so only a
  // real wake-up can pass.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// One set of a manual-reset event releases every thread waiting on it, not only the first.
TEST_F(Events, ASetOfAManualResetEventWakesEveryWaiter) {
  HANDLE e = Make(TRUE, FALSE);
  ASSERT_NE(e, nullptr);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(e, INFINITE) == WAIT_OBJECT_0) ++released;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // both asleep in the wait
  EXPECT_EQ(released.load(), 0);
  EXPECT_TRUE(SetEvent(e));
  // Polls for up to 1000 x 5 ms, about 5 seconds, and stops as soon as both are counted.
  for (int i = 0; i < 1000 && released < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(released.load(), 2) << "a waiter slept through the set";
  // A waiter left asleep is let go, so that the test ends either way.
  while (released < 2) {
    SetEvent(e);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Destroying a std::thread that is still joinable ends the program, and the threads use locals
  // of this test by reference.
  for (std::thread& t : waiters) t.join();
}

TEST_F(Events, EachSetOfAnAutoResetEventReleasesOneWaiter) {
  HANDLE e = Make(FALSE, FALSE);
  ASSERT_NE(e, nullptr);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      // The 20-second limit turns a lost wake-up into a failed count instead of a hang.
      if (WaitForSingleObject(e, 20000) == WAIT_OBJECT_0) ++released;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // The next set waits until the last one has been used: two sets of an auto-reset event with no
  // wait between them count as one.
  for (int n = 1; n <= 3; ++n) {
    EXPECT_TRUE(SetEvent(e));
    for (int i = 0; i < 400 && released < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Time for a wrongly released second waiter to show up, so that the check for exactly n means
    // something.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(released.load(), n);
  }
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the sets were used";
}

TEST_F(Events, ANameGivesTheLiveEventUntilItsLastHandleCloses) {
  HANDLE a = CreateEventA(nullptr, TRUE, FALSE, "plx-event-test");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  // The second creation's mode and state are ignored: it is the same manual-reset event.
  HANDLE b = CreateEventA(nullptr, FALSE, TRUE, "plx-event-test");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Two handles to one event differ, and each needs its own CloseHandle.
  EXPECT_NE(a, b);
  EXPECT_EQ(WaitForSingleObject(b, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(SetEvent(a));
  EXPECT_EQ(WaitForSingleObject(b, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(b, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(CloseHandle(a));
  EXPECT_EQ(WaitForSingleObject(b, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "b keeps it";
  EXPECT_TRUE(CloseHandle(b));
  // Gone with its last handle: the name makes a new event.
  HANDLE c = Make(FALSE, FALSE, "plx-event-test");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  // The old event was manual-reset and set, so a timeout here shows that it did not survive under
  // the name.
  EXPECT_EQ(WaitForSingleObject(c, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // Another name is another event.
  HANDLE d = Make(TRUE, TRUE, "plx-event-test-2");
  EXPECT_EQ(WaitForSingleObject(c, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(d, 0), static_cast<DWORD>(WAIT_OBJECT_0));

  std::string tooLong(MAX_PATH, 'n');
  // Cleared first so that the code read below can't be left over from an earlier call.
  SetLastError(0);
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, tooLong.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

DWORD WINAPI ReturnZero(LPVOID) {
  return 0;
}

TEST_F(Events, OnlyLiveEventHandlesCanBeSetOrReset) {
  HANDLE thread = CreateThread(nullptr, 0, ReturnZero, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Not made through Make, since the handle has to be stale during the test.
  HANDLE closed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  EXPECT_FALSE(CloseHandle(closed));
  // Null, the invalid value, a live handle of another kind, and an event handle already closed.
  for (HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, thread, closed}) {
    SetLastError(0);
    EXPECT_FALSE(SetEvent(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(ResetEvent(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

TEST_F(Events, InjectedFailuresGiveTheDocumentedResults) {
  HANDLE e = Make(TRUE, FALSE);
  ASSERT_NE(e, nullptr);
  PlxFailNext("CreateEventA", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  PlxFailNext("SetEvent", ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetEvent(e));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "not set";
  // This set works, so the fault was used up by the one failed call.
  EXPECT_TRUE(SetEvent(e));
  PlxFailNext("ResetEvent", ERROR_ACCESS_DENIED);
  EXPECT_FALSE(ResetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "still set";
}

// Passed to the hook as its untyped context, so it has to outlive the hook's use. A null
// setDuringSleep means the hook sets nothing.
struct HookRecord {
  std::vector<DWORD> sleeps;
  HANDLE setDuringSleep = nullptr;
};

void RecordingHook(DWORD ms, void* context) {
  auto* r = static_cast<HookRecord*>(context);
  r->sleeps.push_back(ms);
  // With a hook installed the clock moves only by what the hook adds; without this line the wait
  // would pass no time.
  PlxAdvanceTestClock(ms);
  if (r->setDuringSleep != nullptr) SetEvent(r->setDuringSleep);
}

TEST_F(Events, OnTheTestClockATimedWaitPassesItsTimeAsSleepDoes) {
  HookRecord record;
  PlxUseTestClock(5000);
  PlxSetTestSleepHook(RecordingHook, &record);
  HANDLE e = Make(FALSE, FALSE);
  ASSERT_NE(e, nullptr);
  // Over 80 minutes of clock time pass here without a real wait of that length.
  EXPECT_EQ(WaitForSingleObject(e, 5000000), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(timeGetTime(), 5000u + 5000000u);
  // A set made while the time passes ends the wait (and resets the auto-reset event).
  record.setDuringSleep = e;
  EXPECT_EQ(WaitForSingleObject(e, 40), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // An event already set passes no time, nor does a zero wait.
  record.setDuringSleep = nullptr;
  EXPECT_TRUE(SetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 70), static_cast<DWORD>(WAIT_OBJECT_0));
  // Only the two waits that had to block reached the hook; the zero wait and the 70 ms wait on a
  // set event left no entry.
  std::vector<DWORD> want = {5000000, 40};
  EXPECT_EQ(record.sleeps, want);
  // Without a hook the clock itself moves.
  PlxSetTestSleepHook(nullptr, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 25), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(timeGetTime(), 5000u + 5000000u + 40u + 25u);
}

}  // namespace
