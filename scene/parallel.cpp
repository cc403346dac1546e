/*
 * Threads draw task numbers from one shared counter until it reaches count, the calling thread
 * working beside its helpers.
 */
#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace scene {

void RunTasks(int count, int threads, const std::function<void(int)>& task) {
  if (count <= 0) return;
  std::atomic<int> next{0};
  std::mutex failureLock;
  std::exception_ptr failure;
  auto work = [&] {
    for (;;) {
      const int i = next.fetch_add(1);
      if (i >= count) return;
      try {
        task(i);
      } catch (...) {
        std::lock_guard<std::mutex> hold(failureLock);
        if (!failure) failure = std::current_exception();
        // Moves the counter to the end so that no thread takes a further task; those already
        // running finish.
        next.store(count);
      }
    }
  };
  std::vector<std::thread> helpers;
  // The caller is one thread: threads 4 and count 3 start 2 helpers.
  const int helpersWanted = std::min(threads, count) - 1;
  for (int t = 0; t < helpersWanted; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& h : helpers) h.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace scene
