/*
 * Replaces the global allocation operators with versions in which each new form asks a per-thread,
 * one-shot request whether to fail before it reaches malloc. The throwing forms turn a null result
 * into std::bad_alloc, while the nothrow forms pass it on. Every delete form ends in free,
 * matching malloc.
 */
#include "failing_alloc.h"

#include <cstdlib>
#include <new>

namespace {

// Plain thread-locals: the allocator runs before and after any constructor could.
thread_local bool t_armed = false;
thread_local kcgtest::AllocForm t_form = kcgtest::AllocForm::Scalar;
thread_local std::size_t t_bytes = 0;

// A mismatch leaves the request armed: with Array and 64 pending, new char[32] succeeds, the next
// new char[64] fails and disarms it, and a repeat succeeds.
bool ShouldFail(kcgtest::AllocForm form, std::size_t bytes) {
  if (!t_armed || form != t_form || bytes != t_bytes) return false;
  t_armed = false;
  return true;
}

void* Allocate(kcgtest::AllocForm form, std::size_t bytes) {
  if (ShouldFail(form, bytes)) return nullptr;
  // malloc(0) may return null, which callers would take for a failure.
  return std::malloc(bytes != 0 ? bytes : 1);
}

}  // namespace

namespace kcgtest {

// A second call replaces a request still pending.
void FailNextAllocation(AllocForm form, std::size_t bytes) {
  t_form = form;
  t_bytes = bytes;
  t_armed = true;
}

bool AllocationFailurePending() {
  return t_armed;
}

void ClearAllocationFailure() {
  t_armed = false;
}

}  // namespace kcgtest

void* operator new(std::size_t bytes) {
  void* p = Allocate(kcgtest::AllocForm::Scalar, bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* operator new[](std::size_t bytes) {
  // For elements with destructors, bytes can exceed n * sizeof(T).
  void* p = Allocate(kcgtest::AllocForm::Array, bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return Allocate(kcgtest::AllocForm::Scalar, bytes);
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return Allocate(kcgtest::AllocForm::Array, bytes);
}

void operator delete(void* p) noexcept {
  std::free(p);
}

void operator delete[](void* p) noexcept {
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
