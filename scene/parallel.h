// Work spread over a few threads of the caller's choosing.
#pragma once

#include <functional>

namespace scene {

// Runs task(0) .. task(count - 1), each once, on up to `threads` threads (the caller's among
// them) and returns when all are done. A thread that cannot be started leaves its tasks to
// the others. An exception from a task (std::bad_alloc) is rethrown here once all have
// ended.
void RunTasks(int count, int threads, const std::function<void(int)>& task);

}  // namespace scene
