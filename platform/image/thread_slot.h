// A per-thread object, made on first use and destroyed when its thread ends, that costs no
// allocation. A C++ thread_local object with a destructor has the C library register that
// destructor on its thread's first use, and the library ends the process when that
// registration's own allocation fails: memory running out on a fresh thread would be an
// abort, not a status. Here the object lives in plain thread-local bytes and its destructor
// is a POSIX thread-specific one, which allocates nothing. One slot per type.
#pragma once

#include <pthread.h>

#include <new>

namespace plx::image {

template <typename T>
class ThreadSlot {
 public:
  ThreadSlot() {
    made_ = pthread_key_create(&key_, [](void* p) { static_cast<T*>(p)->~T(); }) == 0;
  }
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;

  // This thread's object, made now if it has none; null only if the system has no key.
  T* get() {
    if (T* t = find()) return t;
    if (!made_) return nullptr;
    T* t = new (storage()) T();
    if (pthread_setspecific(key_, t) != 0) {
      t->~T();
      return nullptr;
    }
    return t;
  }

  // This thread's object if it has one, else null.
  T* find() const { return made_ ? static_cast<T*>(pthread_getspecific(key_)) : nullptr; }

 private:
  static void* storage() {
    alignas(T) static thread_local unsigned char bytes[sizeof(T)];
    return bytes;
  }

  pthread_key_t key_{};
  bool made_ = false;
};

}  // namespace plx::image
