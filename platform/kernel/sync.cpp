// Critical sections: a plain mutex plus an owner and a recursion count, so that the owner
// may re-enter and a Leave by a thread that does not own it is ignored instead of
// corrupting the lock for the waiters.
#include <atomic>
#include <mutex>
#include <new>

#include "win32/kernel.h"

namespace {

struct CriticalSection {
  std::mutex mutex;
  std::atomic<uintptr_t> owner{0};  // the owner's token; 0 while free
  unsigned recursion = 0;           // touched only by the owner
};

// The address of a thread-local byte tells live threads apart at the cost of one
// instruction, where a thread id would take a call.
thread_local char t_token;
uintptr_t me() {
  return reinterpret_cast<uintptr_t>(&t_token);
}

// A zero-filled CRITICAL_SECTION (a static one never initialised) is set up on first use,
// so such a caller gets a working lock rather than a crash. Two racing first users agree
// on one object through the compare-and-swap.
CriticalSection* get(LPCRITICAL_SECTION cs, bool create) {
  if (cs == nullptr) return nullptr;
  void* p = __atomic_load_n(&cs->impl, __ATOMIC_ACQUIRE);
  if (p != nullptr || !create) return static_cast<CriticalSection*>(p);
  auto* fresh = new CriticalSection;
  void* expected = nullptr;
  if (__atomic_compare_exchange_n(&cs->impl, &expected, fresh, false, __ATOMIC_ACQ_REL,
                                  __ATOMIC_ACQUIRE)) {
    return fresh;
  }
  delete fresh;
  return static_cast<CriticalSection*>(expected);
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  if (cs == nullptr) return;
  __atomic_store_n(&cs->impl, new CriticalSection, __ATOMIC_RELEASE);
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  CriticalSection* c = get(cs, true);
  if (c == nullptr) return;
  uintptr_t self = me();
  if (c->owner.load(std::memory_order_relaxed) == self) {
    ++c->recursion;
    return;
  }
  c->mutex.lock();
  c->owner.store(self, std::memory_order_relaxed);
  c->recursion = 1;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  CriticalSection* c = get(cs, false);
  if (c == nullptr) return;
  if (c->owner.load(std::memory_order_relaxed) != me()) return;
  if (--c->recursion == 0) {
    c->owner.store(0, std::memory_order_relaxed);
    c->mutex.unlock();
  }
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  if (cs == nullptr) return;
  void* p = __atomic_exchange_n(&cs->impl, nullptr, __ATOMIC_ACQ_REL);
  auto* c = static_cast<CriticalSection*>(p);
  if (c == nullptr) return;
  // Deleting a section that its owner still holds: release it first so the mutex is
  // destroyed unlocked. Waiters on a deleted section are undefined on Windows too.
  if (c->owner.load(std::memory_order_relaxed) == me()) c->mutex.unlock();
  delete c;
}
