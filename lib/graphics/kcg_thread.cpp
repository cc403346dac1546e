// The draw thread: paced passes that call the frame callback and present the frame.
#include <atomic>

#include "kcg.h"
#include "kcg_internal.h"
#include "klog.h"
#include "kwinapi.h"

using kcg_detail::kSource;

namespace {

// The longest period _start_thread sets; the loop retunes it at the first frame.
constexpr DWORD kLongestPeriod = 0x3FFFFF;

// Process-wide, shared by every surface: a start in progress, and the passes that found no
// frame due since the last frame that followed such passes.
std::atomic<bool> g_startGuard{false};
std::atomic<int> g_earlyPasses{0};

}  // namespace

bool CKCG::_set_no_wait(bool value) {
  noWait = value ? 1 : 0;
  return value;
}

DWORD CKCG::_start_thread(float fps, void* pUserData, CKCGFrameProc proc) {
  if (g_startGuard.exchange(true)) return 0;
  if (hThread != nullptr) {
    // A second thread would draw into the same surface as the first one.
    g_startGuard = false;
    return 0;
  }
  frameProc = proc;
  userData = pUserData;
  // Written as "not above" so that a NaN rate, which compares false with everything, takes
  // the longest period as 0 and negative rates do.
  if (!(fps > 1000.0f / static_cast<float>(kLongestPeriod))) {
    periodMs = kLongestPeriod;
  } else {
    periodMs = static_cast<DWORD>(1000.0f / fps);
  }
  totalMs = 0;
  frameCount = 0;
  lastFrameTime = timeGetTime();
  timeLimitMs = 0;
  avgSumMs = 0;
  avgCount = 0;
  running = 1;

  DWORD result = 0;
  // Manual reset: a stop request stays set until the thread is gone, however late the
  // thread comes to wait on it.
  hStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (hStopEvent != nullptr) {
    hThread = CreateThread(nullptr, 0, CGWin::DrawThread, this, 0, &threadId);
  }
  if (hThread == nullptr) {
    result = GetLastError();
    g_logManager.LogSystemError(4, kSource, 3671, result);
    if (hStopEvent != nullptr) CloseHandle(hStopEvent);
    hStopEvent = nullptr;
  }
  g_startGuard = false;
  return result;
}

void CKCG::_stop_thread() {
  if (hThread == nullptr) return;
  running = 0;
  if (hStopEvent != nullptr && !SetEvent(hStopEvent)) {
    // The thread still sees `running` after its sleep; the stop just takes longer.
    g_logManager.Log(3, "SetEvent error(%08x)", GetLastError());
  }
  PumpMessages();
  int timeouts = 0;
  while (WaitForSingleObject(hThread, 1000) == WAIT_TIMEOUT) {
    g_logManager.Log(3, "WaitForSingleObject timeout");
    PumpMessages();
    if (++timeouts >= 4) {
      g_logManager.Log(3, "TerminateProcess");
      // A thread cannot be ended alone here: this ends the whole process, so nothing of
      // the surface is released while its thread could still run.
      if (!TerminateProcess(GetCurrentProcess(), 1)) {
        g_logManager.LogSystemError(4, kSource, 3818, GetLastError());
        // The thread may still run and wait on the event: both handles stay open, and
        // hThread stays set so that the destructor knows not to release the surface.
        return;
      }
      break;
    }
  }
  if (!CloseHandle(hThread)) g_logManager.LogSystemError(4, kSource, 3825, GetLastError());
  hThread = nullptr;
  if (hStopEvent != nullptr) CloseHandle(hStopEvent);
  hStopEvent = nullptr;
}

namespace CGWin {

DWORD WINAPI DrawThread(void* pData) {
  if (pData == nullptr) {
    g_logManager.Log(4, "CGWin::DrawThread : pData is NULL");
    return 0xFFFFFFFF;
  }
  CKCG* pcg = static_cast<CKCG*>(pData);
  if (timeBeginPeriod(1) != TIMERR_NOERROR) return 0;

  DWORD acc = 0;
  while (pcg->running) {
    if (pcg->timeLimitMs != 0 && pcg->totalMs > pcg->timeLimitMs) break;
    PumpMessages();

    DWORD now = timeGetTime();
    DWORD diff = now - pcg->lastFrameTime;
    acc += diff;
    DWORD sleepMs;
    if (acc < pcg->periodMs) {
      g_earlyPasses.fetch_add(1, std::memory_order_relaxed);
      sleepMs = (pcg->periodMs == kLongestPeriod || pcg->noWait) ? 0 : pcg->periodMs - acc;
    } else {
      if (g_earlyPasses.load(std::memory_order_relaxed) > 0) {
        if (pcg->periodMs == kLongestPeriod) pcg->periodMs = kLongestPeriod - 1;
        g_earlyPasses.store(0, std::memory_order_relaxed);
      } else if (pcg->periodMs == kLongestPeriod && acc > kLongestPeriod) {
        pcg->periodMs = kLongestPeriod + 1;
      }
      if (pcg->avgCount >= 1024) {
        pcg->avgSumMs >>= 1;
        pcg->avgCount >>= 1;
      }
      acc -= pcg->periodMs;
      pcg->totalMs += diff;
      pcg->avgSumMs += diff;
      pcg->frameCount += 1;
      pcg->avgCount += 1;
      pcg->lastFrameTime = now;
      if (pcg->frameProc != nullptr) {
        if (pcg->frameProc(pcg, static_cast<int>(diff)) == 0) break;
        if (pcg->_present() == 0) break;
      }
      bool noSleep = pcg->periodMs == kLongestPeriod || pcg->noWait || pcg->periodMs <= acc;
      sleepMs = noSleep ? 0 : pcg->periodMs - acc;
    }
    // The sleep ends early when a stop is asked for, so a stop never waits out a long
    // period. Without the event (the procedure run directly) or when the wait cannot be
    // made, a plain sleep keeps the same pacing.
    if (sleepMs == 0 || pcg->hStopEvent == nullptr ||
        WaitForSingleObject(pcg->hStopEvent, sleepMs) == WAIT_FAILED) {
      Sleep(sleepMs);
    }
  }
  timeEndPeriod(1);
  pcg->running = 0;
  return 0;
}

}  // namespace CGWin
