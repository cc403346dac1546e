// A picture's work shared out over a few threads: tasks numbered from 0, each taken once by
// whichever thread is free first, the calling thread among them.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace plx::image {

class Crew {
 public:
  // Starts up to `helpers` threads that call work(i) for i = 0, 1, ... up to `tasks`
  // (exclusive), each i once. `work` must not throw. A thread that cannot be made leaves
  // its share to the others, at worst all to the caller's finish().
  Crew(size_t tasks, int helpers, std::function<void(size_t)> work);
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  // The calling thread takes tasks too, until none is left, and then waits for the helpers:
  // every task is done when it returns. Called again, or by the destructor, it does nothing.
  void finish();
  ~Crew() { finish(); }

 private:
  void take_tasks();

  const size_t tasks_;
  const std::function<void(size_t)> work_;
  std::atomic<size_t> next_{0};
  std::vector<std::thread> helpers_;
};

}  // namespace plx::image
