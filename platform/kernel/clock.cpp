// The millisecond clock behind GetTickCount and timeGetTime, Sleep, the multimedia timer
// resolution requests, local time, and the test clock that can stand in for all of them.
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "core/fault.h"
#include "kernel/test_clock.h"
#include "win32/kernel.h"
#include "win32/testing.h"

namespace {

// now_ms tests this flag before it reads g_test_now, so the time has to be stored before the flag
// is set.
std::atomic<bool> g_test_clock{false};
std::atomic<DWORD> g_test_now{0};

// Guards the hook and its context as a pair, so that a hook is not called with the context of
// another.
std::mutex g_hook_mutex;
PlxSleepHook g_sleep_hook = nullptr;
void* g_sleep_context = nullptr;

// One count per period value, so that an end without its begin is refused.
constexpr UINT kMaxPeriod = 1000;
// Indexed by the period itself, so slot 0 stays unused.
std::atomic<unsigned> g_period_requests[kMaxPeriod + 1];

std::mutex g_local_time_mutex;
bool g_fixed_local_time = false;
SYSTEMTIME g_local_time;

// The monotonic clock ignores changes to the wall time. The sum is made in 64 bits and cut only at
// the end: 4294968 s is 4294968000 ms, which returns 704.
DWORD real_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Wraps as a DWORD, every 49.7 days, as the Windows tick count does.
  uint64_t ms =
      static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);
}

DWORD now_ms() {
  return g_test_clock.load() ? g_test_now.load() : real_ms();
}

// nanosleep writes the time still to go back into req, so a signal resumes the wait instead of
// restarting it. 1500 ms becomes 1 s and 500000000 ns.
void real_sleep(DWORD ms) {
  timespec req;
  req.tv_sec = ms / 1000;
  req.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (nanosleep(&req, &req) == -1 && errno == EINTR) {
  }
}

}  // namespace

DWORD GetTickCount(void) {
  return now_ms();
}

DWORD timeGetTime(void) {
  return now_ms();
}

namespace plx {

// Returns false, having done nothing, when the real clock is in use; the caller must then wait for
// real. The hook is copied out and called after the lock is released, so it may itself call
// PlxSetTestSleepHook without deadlock.
bool pass_test_clock_time(DWORD ms) {
  if (!g_test_clock.load()) return false;
  PlxSleepHook hook;
  void* context;
  {
    std::lock_guard<std::mutex> lock(g_hook_mutex);
    hook = g_sleep_hook;
    context = g_sleep_context;
  }
  // A hook takes over the passing of time: the test clock then moves only if something such as
  // PlxAdvanceTestClock moves it.
  if (hook != nullptr) {
    hook(ms, context);
  } else {
    g_test_now.fetch_add(ms);
  }
  sched_yield();
  return true;
}

}  // namespace plx

void Sleep(DWORD dwMilliseconds) {
  if (plx::pass_test_clock_time(dwMilliseconds)) return;
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  if (dwMilliseconds == INFINITE) {
    // One real_sleep(INFINITE) would end after about 49.7 days, so the wait is repeated and this
    // branch does not return.
    for (;;) real_sleep(1000000);
  }
  real_sleep(dwMilliseconds);
}

MMRESULT timeBeginPeriod(UINT uPeriod) {
  PLX_FAULT_POINT("timeBeginPeriod", TIMERR_NOCANDO);
  if (uPeriod < 1 || uPeriod > kMaxPeriod) return TIMERR_NOCANDO;
  g_period_requests[uPeriod].fetch_add(1);
  return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT uPeriod) {
  PLX_FAULT_POINT("timeEndPeriod", TIMERR_NOCANDO);
  if (uPeriod < 1 || uPeriod > kMaxPeriod) return TIMERR_NOCANDO;
  // A failed exchange reloads n, so the zero test is repeated on the fresh count and it cannot
  // drop below zero. After the loop n is the count before the decrement, hence nonzero means
  // success.
  unsigned n = g_period_requests[uPeriod].load();
  while (n > 0 && !g_period_requests[uPeriod].compare_exchange_weak(n, n - 1)) {
  }
  return n > 0 ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  if (lpSystemTime == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(g_local_time_mutex);
    if (g_fixed_local_time) {
      *lpSystemTime = g_local_time;
      return;
    }
  }
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local;
  time_t secs = ts.tv_sec;
  if (localtime_r(&secs, &local) == nullptr) {
    *lpSystemTime = SYSTEMTIME{1601, 1, 1, 1, 0, 0, 0, 0};
    return;
  }
  // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  lpSystemTime->wYear = static_cast<WORD>(local.tm_year + 1900);
  lpSystemTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
  lpSystemTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  lpSystemTime->wDay = static_cast<WORD>(local.tm_mday);
  lpSystemTime->wHour = static_cast<WORD>(local.tm_hour);
  lpSystemTime->wMinute = static_cast<WORD>(local.tm_min);
  // A leap second reads as the 59th, as SYSTEMTIME has no 60.
  lpSystemTime->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
  lpSystemTime->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000L);
}

void PlxUseTestClock(DWORD now) {
  g_test_now.store(now);
  g_test_clock.store(true);
}

void PlxAdvanceTestClock(DWORD ms) {
  g_test_now.fetch_add(ms);
}

void PlxUseRealClock(void) {
  g_test_clock.store(false);
}

void PlxSetTestSleepHook(PlxSleepHook hook, void* context) {
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  g_sleep_hook = hook;
  g_sleep_context = context;
}

UINT PlxTimerPeriodRequests(UINT uPeriod) {
  if (uPeriod < 1 || uPeriod > kMaxPeriod) return 0;
  return g_period_requests[uPeriod].load();
}

// The time is copied, so st need not outlive the call. Null returns GetLocalTime to the system
// clock.
void PlxSetTestLocalTime(const SYSTEMTIME* st) {
  std::lock_guard<std::mutex> lock(g_local_time_mutex);
  g_fixed_local_time = st != nullptr;
  if (st != nullptr) g_local_time = *st;
}
