/*
 * Hands out task numbers from one shared atomic counter to helper threads and the thread that
 * calls finish().
 */
#include "image/crew.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace plx::image {

Crew::Crew(size_t tasks, int helpers, std::function<void(size_t)> work)
    : tasks_(tasks), work_(std::move(work)) {
  if (helpers <= 0 || tasks < 2) return;
  // The caller takes tasks too, so one helper fewer than tasks is enough: 4 tasks with 8 helpers
  // start 3 threads.
  const size_t wanted = std::min(static_cast<size_t>(helpers), tasks - 1);
  try {
    helpers_.reserve(wanted);
    for (size_t i = 0; i < wanted; ++i) helpers_.emplace_back([this] { take_tasks(); });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
}

void Crew::take_tasks() {
  for (size_t i = next_.fetch_add(1); i < tasks_; i = next_.fetch_add(1)) work_(i);
}

void Crew::finish() {
  take_tasks();
  for (std::thread& t : helpers_) t.join();
  helpers_.clear();
}

}  // namespace plx::image
