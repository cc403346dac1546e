// Kernel handles: files, find handles, threads, and any kernel object kind that another
// part of the platform (the console's screen buffers, for one) registers. They live in one
// registry, so CloseHandle, WaitForSingleObject, ReadFile, WriteFile and FlushFileBuffers
// work on every kind and fail with ERROR_INVALID_HANDLE on anything that is not live.
#pragma once

#include <memory>

#include "core/handle_registry.h"
#include "win32/types.h"

namespace plx {

// Base of every object behind a kernel handle. The operations that a kind does not
// support fail as Windows fails them for such a handle: result FALSE / WAIT_FAILED and
// ERROR_INVALID_HANDLE. Implementations set the last error themselves when they fail.
// An object may outlive its handle (a running thread keeps its own reference).
class KernelObject {
 public:
  virtual ~KernelObject();
  // Called once by CloseHandle after the handle has left the registry; false (with the
  // last error set) reports a failure of the close itself. No registry lock is held.
  virtual bool close();
  // WaitForSingleObject: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED. ms may be INFINITE.
  virtual DWORD wait(DWORD ms);
  // WriteFile / ReadFile / FlushFileBuffers; `done` is never null.
  virtual bool write(const void* data, DWORD size, DWORD* done);
  virtual bool read(void* data, DWORD size, DWORD* done);
  virtual bool flush();
};

// Registers obj under a new handle of `kind` (never null, never INVALID_HANDLE_VALUE).
// The registry shares ownership until CloseHandle (or FindClose for HandleKind::Find).
HANDLE register_kernel_object(HandleKind kind, std::shared_ptr<KernelObject> obj);

// The object behind h when h is a live handle of that kind; null otherwise.
std::shared_ptr<KernelObject> find_kernel_object(const void* h, HandleKind kind);
template <class T>
std::shared_ptr<T> find_kernel_object_as(const void* h, HandleKind kind) {
  return std::dynamic_pointer_cast<T>(find_kernel_object(h, kind));
}

// The object behind any live kernel handle, whatever its kind; null otherwise.
std::shared_ptr<KernelObject> find_any_kernel_object(const void* h);

// Removes h (which must be of `kind`) and calls its close(). False with
// ERROR_INVALID_HANDLE when h is not a live handle of that kind.
bool close_kernel_object(const void* h, HandleKind kind);

}  // namespace plx
