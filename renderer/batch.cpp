/*
 * Runs a list of jobs on several workers, the calling thread among them, and counts the failures.
 * Workers draw job numbers from one atomic counter and share one context, whose memory budget has
 * a share for each worker id. A running count under doneLock tells the helper thread that draws
 * progress when to stop.
 */
#include "batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "inputs.h"
#include "progress.h"

namespace render {

std::string FailureLine(const std::string& subject, const std::string& reason) {
  return "plexidoscope-render: " + subject + ": " + reason;
}

int SayFailure(const std::string& subject, const std::string& reason) {
  std::fprintf(stderr, "%s\n", FailureLine(subject, reason).c_str());
  return 1;
}

size_t RunBatch(const std::vector<Job>& jobs, const BatchOptions& options) {
  Progress progress(jobs.size(), jobs.size() > 1 && StandardErrorIsTerminal());
  MemoryBudget budget(options.memoryBudget, options.threads);
  JobContext context;
  context.draw = options.draw;
  context.pattern = options.pattern;
  context.viewerSize = options.viewerSize;
  context.budget = &budget;
  context.scene = options.scene;
  // Cores that the batch's own workers leave idle go to each picture's rows.
  const int cores = (int)std::max(1u, std::thread::hardware_concurrency());
  // With 16 cores and 4 workers each job gets 4 threads; with more workers than cores the quotient
  // 0 is raised to 1.
  context.threadsPerJob = std::max(1, cores / std::max(1, options.threads));

  std::atomic<size_t> next{0};
  std::atomic<size_t> failed{0};
  std::mutex doneLock;
  std::condition_variable doneSignal;
  int running = options.threads;

  auto work = [&](int id) {
    Worker worker;
    worker.id = id;
    for (;;) {
      // The atomic step gives each worker a different index, so no job runs twice.
      const size_t i = next.fetch_add(1);
      if (i >= jobs.size()) break;
      const Job& job = jobs[i];
      const JobOutcome outcome = RunJob(job, context, &worker);
      if (!outcome.ok()) {
        failed.fetch_add(1);
        progress.Say(FailureLine(outcome.subject, outcome.reason));
      } else {
        if (!outcome.warning.empty()) progress.Say(outcome.warning);
        if (options.verbose) {
          progress.Say("plexidoscope-render: " + InputName(job.input) + " -> " +
                       (job.target.kind == OutputTarget::kStandardOutput ? std::string("-")
                                                                         : job.target.path));
        }
      }
      progress.Finished();
    }
    // Buffers go before the share is zeroed, so that waiting workers are not let in while the
    // memory is still held.
    worker.Drop();
    budget.Set(id, 0);
    std::lock_guard<std::mutex> hold(doneLock);
    --running;
    doneSignal.notify_all();
  };

  // A thread that cannot be made (memory or a process limit) leaves its share of the
  // work to the others: the batch runs on those there are.
  std::vector<std::thread> workers;
  for (int t = 1; t < options.threads; ++t) {
    try {
      workers.emplace_back(work, t);
    } catch (const std::system_error&) {
      std::lock_guard<std::mutex> hold(doneLock);
      // If worker 5 of 8 cannot start, 5 to 7 never will: 3 come off, or the drawer would wait
      // forever.
      running -= options.threads - t;
      break;
    }
  }
  // The main thread works too, and a helper draws the progress line meanwhile.
  std::thread drawer;
  try {
    drawer = std::thread([&]() {
      std::unique_lock<std::mutex> hold(doneLock);
      while (running > 0) {
        // Only a timeout draws; a signal just leads to another look at running.
        if (doneSignal.wait_for(hold, std::chrono::milliseconds(200)) == std::cv_status::timeout)
          progress.Draw();
      }
    });
  } catch (const std::system_error&) {
  }
  work(0);
  for (std::thread& w : workers) w.join();
  if (drawer.joinable()) drawer.join();
  progress.Clear();
  return failed.load();
}

}  // namespace render
