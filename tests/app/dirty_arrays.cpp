/*
 * Routes array new through AllocateArray, which fills the block when the calling thread has asked
 * for it; array delete gives it back with free.
 */
#include "dirty_arrays.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Plain thread-locals: the allocator runs before and after any constructor could.
thread_local bool t_dirty = false;
thread_local unsigned char t_byte = 0;

void* AllocateArray(std::size_t bytes) {
  // malloc(0) may return null, which the throwing operator new[] would take for a shortage.
  void* p = std::malloc(bytes != 0 ? bytes : 1);
  if (p != nullptr && t_dirty) std::memset(p, t_byte, bytes);
  return p;
}

}  // namespace

namespace apptest {

// Affects later allocations only; existing arrays keep their contents.
void DirtyArrays(bool on, unsigned char byte) {
  t_dirty = on;
  t_byte = byte;
}

}  // namespace apptest

void* operator new[](std::size_t bytes) {
  void* p = AllocateArray(bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return AllocateArray(bytes);
}

void operator delete[](void* p) noexcept {
  std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
