/*
 * Keeps kernel objects in one process-wide registry and routes handle calls to them. Registration
 * stores an object under its kind; lookups hand back shared ownership, and closing removes the
 * handle before running the object's own close(). The base class supplies the failing defaults
 * that kinds override.
 */
#include "kernel/kernel_handles.h"

#include "core/fault.h"
#include "win32/error.h"
#include "win32/kernel.h"

namespace plx {

namespace {

HandleRegistry& registry() {
  // Never destroyed: threads still running at exit may close their handles late.
  static HandleRegistry* r = new HandleRegistry;
  return *r;
}

}  // namespace

KernelObject::~KernelObject() = default;

bool KernelObject::close() {
  return true;
}

DWORD KernelObject::wait(DWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

bool KernelObject::write(const void*, DWORD, DWORD*) {
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

bool KernelObject::read(void*, DWORD, DWORD*) {
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

bool KernelObject::flush() {
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

HANDLE register_kernel_object(HandleKind kind, std::shared_ptr<KernelObject> obj) {
  // The void pointer is made from a KernelObject pointer, not a derived one, so lookups must cast
  // back to KernelObject first.
  return registry().add(kind, std::shared_ptr<void>(std::move(obj)));
}

std::shared_ptr<KernelObject> find_kernel_object(const void* h, HandleKind kind) {
  return registry().find_as<KernelObject>(h, kind);
}

std::shared_ptr<KernelObject> find_any_kernel_object(const void* h) {
  HandleKind kind = registry().kind_of(h);
  if (kind == static_cast<HandleKind>(0)) return nullptr;
  return find_kernel_object(h, kind);
}

bool close_kernel_object(const void* h, HandleKind kind) {
  // This reference keeps the object alive for close() after the registry drops its own.
  std::shared_ptr<KernelObject> obj = find_kernel_object(h, kind);
  // Only the caller whose remove succeeds closes, so a racing double close fails cleanly.
  if (!obj || !registry().remove(h, kind)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return obj->close();
}

}  // namespace plx

BOOL CloseHandle(HANDLE hObject) {
  PLX_FAULT_POINT("CloseHandle", FALSE);
  plx::HandleKind kind = plx::registry().kind_of(hObject);
  if (kind == static_cast<plx::HandleKind>(0)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A handle closed since kind_of fails the lookup there, which sets the error.
  return plx::close_kernel_object(hObject, kind) ? TRUE : FALSE;
}
