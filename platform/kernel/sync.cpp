// Synchronisation objects. Critical sections: a plain mutex plus an owner and a recursion
// count, so that the owner may re-enter and a Leave by a thread that does not own it is
// ignored instead of corrupting the lock for the waiters. Events: a flag under a mutex
// with a condition variable, living behind a kernel handle so that WaitForSingleObject
// and CloseHandle treat them as they treat threads.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "core/fault.h"
#include "kernel/kernel_handles.h"
#include "kernel/test_clock.h"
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

namespace {

constexpr plx::HandleKind kEventKind = plx::HandleKind::Event;

class EventObject : public plx::KernelObject {
 public:
  EventObject(bool manualReset, bool signalled)
      : manual_reset_(manualReset), signalled_(signalled) {}

  void set() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      signalled_ = true;
    }
    // An auto-reset event lets one waiter through; waking more would only send them
    // back to sleep.
    if (manual_reset_) {
      cv_.notify_all();
    } else {
      cv_.notify_one();
    }
  }

  void reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
  }

  DWORD wait(DWORD ms) override {
    if (ms != 0 && ms != INFINITE) {
      // On the test clock a timed wait is how a paced loop sleeps, so its time passes as
      // Sleep's does; the event still ends it when it was set before or meanwhile.
      if (take()) return WAIT_OBJECT_0;
      if (plx::pass_test_clock_time(ms)) return take() ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [this] { return signalled_; };
    bool got;
    if (ms == INFINITE) {
      cv_.wait(lock, ready);
      got = true;
    } else {
      got = cv_.wait_for(lock, std::chrono::milliseconds(ms), ready);
    }
    if (!got) return WAIT_TIMEOUT;
    if (!manual_reset_) signalled_ = false;
    return WAIT_OBJECT_0;
  }

 private:
  // Satisfies a wait at once when the event is set, resetting an auto-reset one.
  bool take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!signalled_) return false;
    if (!manual_reset_) signalled_ = false;
    return true;
  }

  const bool manual_reset_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_;
};

// Named events of this process; a name lives as long as some handle holds its event.
std::mutex g_names_mutex;
std::map<std::string, std::weak_ptr<EventObject>>& names() {
  // Never destroyed: handles may still be closed by threads running at exit.
  static auto* m = new std::map<std::string, std::weak_ptr<EventObject>>;
  return *m;
}

std::shared_ptr<EventObject> find_event(HANDLE h) {
  return plx::find_kernel_object_as<EventObject>(h, kEventKind);
}

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  PLX_FAULT_POINT("CreateEventA", nullptr);
  if (lpName == nullptr) {
    auto event = std::make_shared<EventObject>(bManualReset != FALSE, bInitialState != FALSE);
    HANDLE h = plx::register_kernel_object(kEventKind, std::move(event));
    SetLastError(ERROR_SUCCESS);
    return h;
  }
  if (std::strlen(lpName) >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_names_mutex);
  auto& table = names();
  auto found = table.find(lpName);
  if (found != table.end()) {
    if (std::shared_ptr<EventObject> existing = found->second.lock()) {
      HANDLE h = plx::register_kernel_object(kEventKind, std::move(existing));
      SetLastError(ERROR_ALREADY_EXISTS);
      return h;
    }
    table.erase(found);
  }
  // Names whose events are gone are dropped as new ones come, so the table stays small.
  for (auto it = table.begin(); it != table.end();) {
    it = it->second.expired() ? table.erase(it) : std::next(it);
  }
  auto event = std::make_shared<EventObject>(bManualReset != FALSE, bInitialState != FALSE);
  table[lpName] = event;
  HANDLE h = plx::register_kernel_object(kEventKind, std::move(event));
  SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL SetEvent(HANDLE hEvent) {
  PLX_FAULT_POINT("SetEvent", FALSE);
  std::shared_ptr<EventObject> event = find_event(hEvent);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  event->set();
  return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
  PLX_FAULT_POINT("ResetEvent", FALSE);
  std::shared_ptr<EventObject> event = find_event(hEvent);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  event->reset();
  return TRUE;
}
