// Threads on POSIX threads. The handle owns a shared state that the thread itself also
// holds, so closing the handle of a running thread detaches it and the thread runs on.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>

#include "core/fault.h"
#include "kernel/kernel_handles.h"
#include "kernel/thread_id.h"
#include "win32/kernel.h"

namespace plx {

namespace {

std::atomic<DWORD> g_next_thread_id{0x100};
thread_local DWORD t_thread_id = 0;

}  // namespace

DWORD allocate_thread_id() {
  return g_next_thread_id.fetch_add(1, std::memory_order_relaxed);
}

void adopt_thread_id(DWORD id) {
  t_thread_id = id;
}

DWORD current_thread_id() {
  if (t_thread_id == 0) t_thread_id = allocate_thread_id();
  return t_thread_id;
}

namespace {

class ThreadObject : public KernelObject {
 public:
  explicit ThreadObject(DWORD id) : id_(id) {}

  DWORD id() const { return id_; }

  void finish(DWORD code) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      exit_code_ = code;
      done_ = true;
    }
    cv_.notify_all();
  }

  DWORD exit_code() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_ ? exit_code_ : STILL_ACTIVE;
  }

  DWORD wait(DWORD ms) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (ms == INFINITE) {
      cv_.wait(lock, [this] { return done_; });
      return WAIT_OBJECT_0;
    }
    // Waits are real time even under the test clock: the thread needs real time to end.
    bool ended = cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; });
    return ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  }

 private:
  const DWORD id_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  DWORD exit_code_ = STILL_ACTIVE;
};

struct StartBlock {
  std::shared_ptr<ThreadObject> thread;
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
};

// The code that a CreateThread thread ends with, set by its routine's return or by ExitThread.
thread_local DWORD t_exit_code = 0;

// Marks the thread ended however it leaves: by returning, or by ExitThread, whose
// pthread_exit unwinds the stack through this destructor.
struct Finisher {
  std::shared_ptr<ThreadObject> thread;
  ~Finisher() { thread->finish(t_exit_code); }
};

void* thread_main(void* raw) {
  std::unique_ptr<StartBlock> start(static_cast<StartBlock*>(raw));
  adopt_thread_id(start->thread->id());
  t_exit_code = 0;
  Finisher finisher{std::move(start->thread)};
  LPTHREAD_START_ROUTINE routine = start->routine;
  LPVOID parameter = start->parameter;
  start.reset();
  t_exit_code = routine(parameter);
  return nullptr;
}

}  // namespace

}  // namespace plx

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId) {
  PLX_FAULT_POINT("CreateThread", nullptr);
  if (lpStartAddress == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (dwCreationFlags & CREATE_SUSPENDED) {
    // Nothing in the program starts a thread suspended, and there is no ResumeThread.
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  DWORD id = plx::allocate_thread_id();
  auto thread = std::make_shared<plx::ThreadObject>(id);

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (dwStackSize != 0) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // A size beyond what can be rounded to pages cannot be had anyway.
    if (dwStackSize > SIZE_MAX - page) {
      pthread_attr_destroy(&attr);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    size_t size = (static_cast<size_t>(dwStackSize) + page - 1) / page * page;
    if (size < static_cast<size_t>(PTHREAD_STACK_MIN)) size = PTHREAD_STACK_MIN;
    pthread_attr_setstacksize(&attr, size);
  }
  HANDLE handle = plx::register_kernel_object(plx::HandleKind::Thread, thread);
  auto* start = new plx::StartBlock{thread, lpStartAddress, lpParameter};
  pthread_t tid;
  int rc = pthread_create(&tid, &attr, plx::thread_main, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    plx::close_kernel_object(handle, plx::HandleKind::Thread);
    SetLastError(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (lpThreadId != nullptr) *lpThreadId = id;
  return handle;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  PLX_FAULT_POINT("WaitForSingleObject", WAIT_FAILED);
  std::shared_ptr<plx::KernelObject> obj = plx::find_any_kernel_object(hHandle);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return obj->wait(dwMilliseconds);
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  PLX_FAULT_POINT("GetExitCodeThread", FALSE);
  auto thread = plx::find_kernel_object_as<plx::ThreadObject>(hThread, plx::HandleKind::Thread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpExitCode == nullptr) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  *lpExitCode = thread->exit_code();
  return TRUE;
}

DWORD GetCurrentThreadId(void) {
  return plx::current_thread_id();
}

void ExitThread(DWORD dwExitCode) {
  plx::t_exit_code = dwExitCode;
  pthread_exit(nullptr);
}

HANDLE GetCurrentProcess(void) {
  return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  PLX_FAULT_POINT("TerminateProcess", FALSE);
  if (hProcess != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  _exit(static_cast<int>(uExitCode));
}
