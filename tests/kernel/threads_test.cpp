// Threads and waits, critical sections, the clock and the test clock, timer periods,
// local time. Waits are real but short; nothing depends on how fast the machine is.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "win32/testing.h"
#include "win32/windows.h"

namespace {

// A gate a thread waits at until the test opens it.
class Gate {
 public:
  // The flag is set under the mutex, so a waiter cannot test it, miss the notification and then
  // sleep for good. The gate is never closed again, so a thread that arrives after open() passes
  // straight through.
  void open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    // The predicate reads open_ before blocking and after each wakeup, which covers both an early
    // open() and a spurious wakeup.
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The block a test and its thread have in common. The thread gets a bare pointer, so the test must
// keep the block alive until the thread has made its last access. A seen_id of 0 means that no
// thread has run.
struct Shared {
  Gate gate;
  std::atomic<DWORD> seen_id{0};
  std::atomic<bool> finished{false};
  std::atomic<bool> destructor_ran{false};
};

// Stores its id before waiting at the gate and sets finished after it. Until the gate opens, the
// thread is therefore certain to be running, which lets a test check the still-active state
// without racing it.
DWORD WINAPI wait_then_return_42(LPVOID p) {
  auto* s = static_cast<Shared*>(p);
  s->seen_id = GetCurrentThreadId();
  s->gate.wait();
  s->finished = true;
  return 42;
}

TEST(Threads, RunExitCodeAndTimedWaits) {
  Shared s;
  DWORD id = 0;
  HANDLE h = CreateThread(nullptr, 0, wait_then_return_42, &s, 0, &id);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(id, 0u);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  // A timeout of 0 only polls, while the 30 ms wait below really blocks. Both must time out
  // because the gate is still shut.
  EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(h, 30), static_cast<DWORD>(WAIT_TIMEOUT));
  s.gate.open();
  EXPECT_EQ(WaitForSingleObject(h, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(s.finished);
  EXPECT_EQ(s.seen_id.load(), id) << "the id given out is the thread's own";
  EXPECT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "stays signalled";
  EXPECT_TRUE(CloseHandle(h));
  // The handle value is used again on purpose after closing. No other handle is opened in between,
  // so the value cannot have been given to a new object.
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(GetExitCodeThread(h, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Its destructor is the evidence of unwinding: the flag becomes true only if the stack frame
// holding it is destroyed.
struct Flagger {
  std::atomic<bool>* flag;
  ~Flagger() { *flag = true; }
};

// ExitThread is called one frame below the thread function, so the exit has to pass through this
// frame and destroy f on the way. Code 7 differs from the 1 that a normal return would give.
void leave_from_deep_inside(Shared* s) {
  Flagger f{&s->destructor_ran};
  ExitThread(7);
}

DWORD WINAPI exits_early(LPVOID p) {
  leave_from_deep_inside(static_cast<Shared*>(p));
  return 1;  // never reached
}

TEST(Threads, ExitThreadSetsTheCodeAndUnwinds) {
  Shared s;
  HANDLE h = CreateThread(nullptr, 64 * 1024, exits_early, &s, 0, nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(WaitForSingleObject(h, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_TRUE(s.destructor_ran);
  CloseHandle(h);
}

TEST(Threads, ClosingTheHandleDetachesARunningThread) {
  // The thread gets only the raw pointer, so the shared_ptr here does not extend the block's life
  // on the thread's behalf. Waiting for finished does that job, since setting it is the thread's
  // last access to the block.
  auto s = std::make_shared<Shared>();
  HANDLE h = CreateThread(nullptr, 0, wait_then_return_42, s.get(), 0, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(h));
  s->gate.open();
  // With the handle closed there is nothing to wait on, so the flag is polled. The bound of 10000
  // one-millisecond sleeps makes a lost thread fail the test instead of hanging it.
  for (int i = 0; i < 10000 && !s->finished; ++i) Sleep(1);
  EXPECT_TRUE(s->finished) << "the thread ran on after its handle was closed";
}

// Claims the first slot that still holds 0, by compare and swap, so two threads can never take the
// same one. With eight threads and eight slots each finds a place.
DWORD WINAPI record_id(LPVOID p) {
  auto* ids = static_cast<std::vector<std::atomic<DWORD>>*>(p);
  for (auto& slot : *ids) {
    // Reset for each slot, because a failed exchange overwrites expected with the slot's value. If
    // slot 0 holds 11, expected becomes 11 and would no longer match an empty slot 1.
    DWORD expected = 0;
    if (slot.compare_exchange_strong(expected, GetCurrentThreadId())) break;
  }
  return 0;
}

TEST(Threads, ThreadIdsAreUnique) {
  std::vector<std::atomic<DWORD>> ids(8);
  std::vector<HANDLE> handles;
  for (int i = 0; i < 8; ++i)
    handles.push_back(CreateThread(nullptr, 0, record_id, &ids, 0, nullptr));
  for (HANDLE h : handles) {
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(h);
  }
  // Starts with the test thread's own id, so eight different thread ids give 9 entries. A repeated
  // id would shrink the set, and an unclaimed slot would show up as 0. Ids must differ even if one
  // thread ends before the next starts.
  std::set<DWORD> distinct{GetCurrentThreadId()};
  for (auto& id : ids) distinct.insert(id.load());
  EXPECT_EQ(distinct.size(), 9u);
  EXPECT_EQ(distinct.count(0), 0u);
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
}

TEST(Threads, RefusedStarts) {
  Shared s;
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The thread function and argument are valid here, so the creation flag alone causes the
  // refusal.
  EXPECT_EQ(CreateThread(nullptr, 0, wait_then_return_42, &s, CREATE_SUSPENDED, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(CreateThread(nullptr, static_cast<SIZE_T>(-1), wait_then_return_42, &s, 0, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  // Makes the next CreateThread call fail with the given error although its arguments are fine.
  // The seen_id check at the end covers the refused starts that were given s.
  PlxFailNext("CreateThread", ERROR_NOT_ENOUGH_MEMORY);
  DWORD id = 123;
  EXPECT_EQ(CreateThread(nullptr, 0, wait_then_return_42, &s, 0, &id), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(s.seen_id.load(), 0u) << "no thread ran";
}

TEST(ThreadsDeathTest, TerminateProcessEndsTheProcessWithTheCode) {
  // The threadsafe style runs the death test in a freshly started copy of the test program. That
  // matters here because other tests in this program create threads, and forking a process with
  // threads is fragile.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(TerminateProcess(GetCurrentProcess(), 3), ::testing::ExitedWithCode(3), "");
  // A null handle and a made-up one must both be refused. That the test goes on to read the error
  // shows the calling process was not ended instead.
  EXPECT_FALSE(TerminateProcess(nullptr, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(TerminateProcess(reinterpret_cast<HANDLE>(0x4321), 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// ---- Critical sections ------------------------------------------------------------------

struct Counter {
  // Not set up by the struct itself; the test initialises it before starting any thread and
  // deletes it after the last one has ended.
  CRITICAL_SECTION cs;
  long value = 0;  // deliberately not atomic: the section must protect it
};

DWORD WINAPI count_up(LPVOID p) {
  auto* c = static_cast<Counter*>(p);
  for (int i = 0; i < 20000; ++i) {
    EnterCriticalSection(&c->cs);
    EnterCriticalSection(&c->cs);  // the owner re-enters
    // The read and the write are separate steps, so without the lock two threads could both read 5
    // and both store 6, losing one count.
    long v = c->value;
    c->value = v + 1;
    // Each enter needs its own leave. With only one, the thread would still own the section and
    // the other threads would block for ever.
    LeaveCriticalSection(&c->cs);
    LeaveCriticalSection(&c->cs);
  }
  return 0;
}

TEST(CriticalSection, RecursiveAndMutuallyExclusive) {
  Counter c;
  InitializeCriticalSection(&c.cs);
  std::vector<HANDLE> hs;
  for (int i = 0; i < 4; ++i) hs.push_back(CreateThread(nullptr, 0, count_up, &c, 0, nullptr));
  for (HANDLE h : hs) {
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
  }
  // Four threads with 20000 rounds each make 80000; a smaller total means that updates were lost.
  EXPECT_EQ(c.value, 80000);
  DeleteCriticalSection(&c.cs);
}

// Links the test to two threads competing for one section: entered reports that the holder owns
// it, release tells the holder to let go, and inside records that the second thread got in.
struct Holder {
  CRITICAL_SECTION* cs;
  Gate entered, release;
  std::atomic<bool> inside{false};
};

DWORD WINAPI hold_section(LPVOID p) {
  auto* h = static_cast<Holder*>(p);
  EnterCriticalSection(h->cs);
  h->entered.open();
  h->release.wait();
  LeaveCriticalSection(h->cs);
  return 0;
}

DWORD WINAPI enter_section(LPVOID p) {
  auto* h = static_cast<Holder*>(p);
  EnterCriticalSection(h->cs);
  h->inside = true;
  LeaveCriticalSection(h->cs);
  return 0;
}

TEST(CriticalSection, LeaveByANonOwnerDoesNotRelease) {
  CRITICAL_SECTION cs{};  // never initialised: set up on first use
  Holder holder;
  holder.cs = &cs;
  HANDLE a = CreateThread(nullptr, 0, hold_section, &holder, 0, nullptr);
  // Without this wait the foreign leave below might run before the section has an owner, and the
  // test would prove nothing.
  holder.entered.wait();
  LeaveCriticalSection(&cs);  // not ours: ignored
  HANDLE b = CreateThread(nullptr, 0, enter_section, &holder, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(b, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(holder.inside);
  holder.release.open();
  EXPECT_EQ(WaitForSingleObject(b, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(holder.inside);
  // Both threads use holder and cs, which live on this stack, so both must have ended before the
  // section is deleted and the function returns.
  WaitForSingleObject(a, INFINITE);
  CloseHandle(a);
  CloseHandle(b);
  DeleteCriticalSection(&cs);
  DeleteCriticalSection(&cs);  // twice, and null: harmless
  DeleteCriticalSection(nullptr);
}

// ---- Clock ---------------------------------------------------------------------------------

class ClockTest : public ::testing::Test {
 protected:
  // The test clock and the sleep hook outlive a single test, and the hook's context can point at a
  // test's local variable. Both are undone here, even when an assertion ended the test early.
  void TearDown() override {
    PlxSetTestSleepHook(nullptr, nullptr);
    PlxUseRealClock();
  }
};

TEST_F(ClockTest, RealClockIsMonotonicMillisecondsAndSleepWaits) {
  DWORD a = GetTickCount();
  DWORD b = timeGetTime();
  // Unsigned subtraction stays right across the wrap at 2^32, so the check holds for any starting
  // tick value.
  EXPECT_LT(b - a, 1000u) << "one clock behind both calls";
  auto t0 = std::chrono::steady_clock::now();
  DWORD before = timeGetTime();
  Sleep(25);
  DWORD after = timeGetTime();
  auto real =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  EXPECT_GE(after - before, 25u);
  // One less than the sleep, because the cast drops fractions. Ticks read at 10.9 ms and 35.0 ms
  // differ by 25, while the real time between them is 24.1 ms and counts as 24.
  EXPECT_GE(real.count(), 24);
  Sleep(0);  // yields and returns
  DWORD prev = GetTickCount();
  for (int i = 0; i < 1000; ++i) {
    DWORD now = GetTickCount();
    // A step back by 1 gives 0xFFFFFFFF as an unsigned difference, so anything in the upper half
    // of the range means the clock went backwards.
    EXPECT_LT(now - prev, 0x80000000u) << "never goes back";
    prev = now;
  }
}

TEST_F(ClockTest, TestClockReplacesTheClockAndSleep) {
  // Starts 16 ms before the wrap, so the first Sleep(1000) already crosses it and leaves the clock
  // at 984.
  PlxUseTestClock(0xFFFFFFF0u);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
  EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) Sleep(1000);  // 100 s of clock time
  auto real = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(real, std::chrono::seconds(50)) << "no real waiting";
  EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u + 100000u) << "wraps as a DWORD";
  EXPECT_EQ(timeGetTime() - 0xFFFFFFF0u, 100000u);
  PlxAdvanceTestClock(5);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u + 100005u);
  PlxUseRealClock();
  DWORD real_now = GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GE(GetTickCount() - real_now, 2u);
}

struct PaceRecord {
  std::vector<DWORD> sleeps;
  std::mutex m;
};

// Notes each requested sleep and then moves the test clock itself. The list is written on the
// looping thread and read by the test, hence the mutex.
void record_sleep(DWORD ms, void* ctx) {
  auto* r = static_cast<PaceRecord*>(ctx);
  std::lock_guard<std::mutex> lock(r->m);
  r->sleeps.push_back(ms);
  PlxAdvanceTestClock(ms + 1);  // the hook decides how far the clock moves
}

// Aims at 66 ms per round by sleeping only for what the last round left over. The comparison comes
// before the subtraction because 66 - 67 in unsigned arithmetic would be a sleep of some 49 days.
// The final clock value is handed back as the exit code.
DWORD WINAPI paced_loop(LPVOID) {
  DWORD last = timeGetTime();
  for (int i = 0; i < 5; ++i) {
    DWORD now = timeGetTime();
    DWORD elapsed = now - last;
    last = now;
    Sleep(66 > elapsed ? 66 - elapsed : 0);
  }
  return timeGetTime();
}

TEST_F(ClockTest, SleepHookStepsAPacedLoopOnAnotherThread) {
  PlxUseTestClock(1000);
  PaceRecord rec;
  PlxSetTestSleepHook(record_sleep, &rec);
  HANDLE h = CreateThread(nullptr, 0, paced_loop, nullptr, 0, nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(WaitForSingleObject(h, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD end = 0;
  GetExitCodeThread(h, &end);
  CloseHandle(h);
  // The hook alone moves the clock (ms + 1): 66 -> +67 elapsed, so 0 -> +1, so 65 -> +66...
  EXPECT_EQ(rec.sleeps, (std::vector<DWORD>{66, 0, 65, 0, 65}));
  // The five steps added to 1000 give 1201.
  EXPECT_EQ(end, 1000u + 67u + 1u + 66u + 1u + 66u);
}

TEST(TimerPeriod, RangeAndBalance) {
  struct {
    UINT period;
    MMRESULT begin;
  } cases[] = {{0, TIMERR_NOCANDO},
               {1, TIMERR_NOERROR},
               {1000, TIMERR_NOERROR},
               {1001, TIMERR_NOCANDO},
               {0xFFFFFFFFu, TIMERR_NOCANDO}};
  for (const auto& c : cases) {
    // Counts are compared with the value found at the start, so requests still open elsewhere in
    // the process do not upset the test.
    UINT before = PlxTimerPeriodRequests(c.period);
    EXPECT_EQ(timeBeginPeriod(c.period), c.begin) << c.period;
    if (c.begin == TIMERR_NOERROR) {
      EXPECT_EQ(PlxTimerPeriodRequests(c.period), before + 1);
      EXPECT_EQ(timeEndPeriod(c.period), static_cast<MMRESULT>(TIMERR_NOERROR));
    } else {
      EXPECT_EQ(timeEndPeriod(c.period), static_cast<MMRESULT>(TIMERR_NOCANDO));
    }
    EXPECT_EQ(PlxTimerPeriodRequests(c.period), before);
  }
  // An end without its begin is refused and does not eat another caller's request.
  ASSERT_EQ(timeBeginPeriod(5), static_cast<MMRESULT>(TIMERR_NOERROR));
  // A request for 5 is open at this point, so the refusal shows that an end must name the same
  // period as its begin.
  EXPECT_EQ(timeEndPeriod(6), static_cast<MMRESULT>(TIMERR_NOCANDO));
  EXPECT_EQ(timeEndPeriod(5), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeEndPeriod(5), static_cast<MMRESULT>(TIMERR_NOCANDO));
  // Even with error 0 the planned failure makes the call fail, and it is used up by that one call:
  // the next begin succeeds.
  PlxFailNext("timeBeginPeriod", 0);
  EXPECT_EQ(timeBeginPeriod(1), static_cast<MMRESULT>(TIMERR_NOCANDO));
  EXPECT_EQ(timeBeginPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeEndPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
}

TEST(LocalTime, MatchesTheCLibraryAndCanBeFixed) {
  // system_clock reads the precise real-time clock, as GetLocalTime does; std::time may read
  // a coarse one that lags it by a few milliseconds across a second boundary.
  using std::chrono::system_clock;
  // The time is taken before and after GetLocalTime. If the second changes between the calls, one
  // of the two readings still matches.
  std::time_t t1 = system_clock::to_time_t(system_clock::now());
  SYSTEMTIME st;
  GetLocalTime(&st);
  std::time_t t2 = system_clock::to_time_t(system_clock::now());
  bool matched = false;
  for (std::time_t t : {t1, t2}) {
    // localtime returns a pointer to shared storage, so the result is copied at once. Its year
    // counts from 1900 and its month from 0, hence the + 1900 and + 1 below.
    std::tm tm = *std::localtime(&t);
    matched |= st.wYear == tm.tm_year + 1900 && st.wMonth == tm.tm_mon + 1 &&
               st.wDay == tm.tm_mday && st.wDayOfWeek == tm.tm_wday && st.wHour == tm.tm_hour &&
               st.wMinute == tm.tm_min && st.wSecond == tm.tm_sec;
  }
  EXPECT_TRUE(matched) << st.wYear << "-" << st.wMonth << "-" << st.wDay << " " << st.wHour << ":"
                       << st.wMinute << ":" << st.wSecond;
  EXPECT_LT(st.wMilliseconds, 1000);

  // The third field is the day of the week, not the day: this is 2 March 2020, a Monday (1), at
  // 09:05:03.007.
  SYSTEMTIME fixed{2020, 3, 1, 2, 9, 5, 3, 7};
  PlxSetTestLocalTime(&fixed);
  SYSTEMTIME got{};
  GetLocalTime(&got);
  EXPECT_EQ(got.wYear, 2020);
  EXPECT_EQ(got.wDay, 2);
  EXPECT_EQ(got.wMilliseconds, 7);
  // Null brings back the real time. The check that follows relies on the machine's clock not being
  // set to 2020.
  PlxSetTestLocalTime(nullptr);
  GetLocalTime(&got);
  EXPECT_NE(got.wYear, 2020);
  GetLocalTime(nullptr);  // harmless
}

}  // namespace
