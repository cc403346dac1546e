/*
 * Keeps a mutex-guarded list of requested failures, matched by function name with the earliest
 * request first, and mirrors the list's length in an atomic so that fault_hit can skip the lock
 * while nothing is pending.
 */
#include "fault.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "win32/error.h"
#include "win32/testing.h"

namespace {

struct PendingFault {
  std::string function;
  DWORD error;
  int skip;
  int count;
};

std::mutex g_mutex;
std::vector<PendingFault> g_pending;
}  // namespace

std::atomic<int> plx::g_pending_fault_count{0};

void PlxFailNext(const char* function, DWORD error, int count, int skip) {
  if (function == nullptr || count <= 0) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_pending.push_back(PendingFault{function, error, skip < 0 ? 0 : skip, count});
  plx::g_pending_fault_count.store(static_cast<int>(g_pending.size()));
}

void PlxFaultReset(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_pending.clear();
  plx::g_pending_fault_count.store(0);
}

namespace plx {

bool fault_hit_pending(const char* function) {
  DWORD error = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_pending.begin();
    for (; it != g_pending.end(); ++it) {
      if (it->function == function) break;
    }
    if (it == g_pending.end()) return false;
    // With skip 2 and count 1, two calls pass, the third fails and the entry is erased. Until then
    // a later entry for the same name is not reached, so its own skip does not count down.
    if (it->skip > 0) {
      --it->skip;
      return false;
    }
    error = it->error;
    if (--it->count == 0) g_pending.erase(it);
    plx::g_pending_fault_count.store(static_cast<int>(g_pending.size()));
  }
  SetLastError(error);
  return true;
}

}  // namespace plx
