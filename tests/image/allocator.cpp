/*
 * Replaces the malloc family for the whole program with versions that count live bytes and can be
 * made to fail, then forward to glibc. Each allocation asks should_fail first and passes its block
 * through counted; free and realloc take blocks out again with uncount. The test_alloc functions
 * read and set the shared atomics, which cover all threads. Under AddressSanitizer the
 * replacements are left out, and counting() returns false to say that the figures are only zeros.
 */
#include "allocator.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)

namespace test_alloc {
bool counting() {
  return false;
}
int64_t live() {
  return 0;
}
int64_t peak() {
  return 0;
}
int64_t calls() {
  return 0;
}
void reset_peak() {}
void fail_beyond(int64_t) {}
void fail_call(int64_t) {}
int64_t stop_failing() {
  return 0;
}
}  // namespace test_alloc

#else

// glibc's own allocator, under the names it keeps for programs that replace malloc.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {

// These are constant-initialised, so allocations made before any static constructor runs are
// counted correctly.
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};
// Failing: allocations past g_limit live bytes (INT64_MAX: none), or call number g_fail_at.
std::atomic<int64_t> g_limit{INT64_MAX};
std::atomic<int64_t> g_calls_left{-1};
std::atomic<int64_t> g_failed{0};
std::atomic<int64_t> g_calls{0};

bool should_fail(size_t size) {
  g_calls.fetch_add(1, std::memory_order_relaxed);
  // After fail_call(3) the old values are 3, 2, 1, so the third call fails. The next call takes
  // the counter from 0 to -1, which switches this off.
  if (g_calls_left.load(std::memory_order_relaxed) >= 0 &&
      g_calls_left.fetch_sub(1, std::memory_order_relaxed) == 1) {
    g_failed.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  if (g_live.load(std::memory_order_relaxed) + static_cast<int64_t>(size) >
      g_limit.load(std::memory_order_relaxed)) {
    g_failed.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  return false;
}

void* counted(void* p) {
  if (p == nullptr) return nullptr;
  // fetch_add returns the old total, so the size is added again to get the new one.
  const int64_t now =
      g_live.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed) +
      static_cast<int64_t>(malloc_usable_size(p));
  int64_t seen = g_peak.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once this total is stored or another thread
  // has recorded a higher one.
  while (now > seen && !g_peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
  return p;
}

void uncount(void* p) {
  if (p != nullptr) {
    g_live.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  }
}

void* aligned(size_t alignment, size_t size) {
  if (should_fail(size)) return nullptr;
  return counted(__libc_memalign(alignment, size));
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  if (should_fail(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return counted(__libc_malloc(size));
}

void* calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  if (should_fail(count * size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return counted(__libc_calloc(count, size));
}

void* realloc(void* p, size_t size) {
  if (p == nullptr) return malloc(size);
  if (size == 0) {
    free(p);
    return nullptr;
  }
  const size_t before = malloc_usable_size(p);
  // Only the growth is tested: from 24 usable bytes to 100 asks for 76. Shrinking never fails here
  // and is not counted as a call.
  if (size > before && should_fail(size - before)) {
    errno = ENOMEM;
    return nullptr;
  }
  // The size must be read while p is still valid, because a successful realloc may free it.
  uncount(p);
  void* q = __libc_realloc(p, size);
  if (q == nullptr) {
    counted(p);  // the old block stays
    return nullptr;
  }
  return counted(q);
}

void* reallocarray(void* p, size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(p, count * size);
}

void free(void* p) {
  // Must come before the block is released, since its size is read from the block itself.
  uncount(p);
  __libc_free(p);
}

void* memalign(size_t alignment, size_t size) {
  return aligned(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  return aligned(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = aligned(alignment, size);
  // The error is the return value, and *out stays untouched.
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

void* valloc(size_t size) {
  return aligned(4096, size);
}

void* pvalloc(size_t size) {
  // Rounds up to whole 4096-byte pages: 1 -> 4096, 4097 -> 8192.
  return aligned(4096, (size + 4095) & ~size_t{4095});
}

}  // extern "C"

namespace test_alloc {

bool counting() {
  return true;
}
int64_t live() {
  return g_live.load();
}
int64_t peak() {
  return g_peak.load();
}
int64_t calls() {
  return g_calls.load();
}
void reset_peak() {
  // The peak restarts from what is live now, not from zero.
  g_peak.store(g_live.load());
}
void fail_beyond(int64_t bytes) {
  g_failed.store(0);
  // The limit is relative: with 1000 bytes live, fail_beyond(100) lets a request for 100 through
  // and fails one for 101.
  g_limit.store(g_live.load() + bytes);
}
void fail_call(int64_t n) {
  g_failed.store(0);
  g_calls_left.store(n);
}
int64_t stop_failing() {
  g_limit.store(INT64_MAX);
  g_calls_left.store(-1);
  // Counts the failures since the last fail_beyond or fail_call, as both reset it.
  return g_failed.load();
}

}  // namespace test_alloc

#endif
