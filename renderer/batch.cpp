#include "batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "draw.h"
#include "inputs.h"
#include "progress.h"
#include "settings_check.h"
#include "viewer_size.h"

namespace render {

std::string FailureLine(const std::string& subject, const std::string& reason) {
  return "plexidoscope-render: " + subject + ": " + reason;
}

size_t RunBatch(const std::vector<Job>& jobs, const DrawOptions& draw, const Pattern* pattern,
                int threads, bool verbose, bool viewerSize) {
  Progress progress(jobs.size(), jobs.size() > 1 && StandardErrorIsTerminal());
  std::atomic<size_t> next{0};
  std::atomic<size_t> failed{0};
  std::mutex doneLock;
  std::condition_variable doneSignal;
  int running = threads;

  auto work = [&]() {
    DepthMap depth;
    Picture picture;
    for (;;) {
      const size_t i = next.fetch_add(1);
      if (i >= jobs.size()) break;
      const Job& job = jobs[i];
      std::string reason = job.failure;
      bool ok = reason.empty() && LoadDepth(job.input, &depth, &reason);
      if (ok) {
        if (viewerSize) FitToViewerSize(job.input, &depth);
        const std::string warning = NarrowPictureWarning(depth.width, draw);
        if (!warning.empty()) progress.Say(FailureLine(InputName(job.input), warning));
        DrawStereogram(depth, draw, pattern, &picture);
        ok = WritePicture(picture, job.target, &reason);
      }
      if (!ok) {
        failed.fetch_add(1);
        progress.Say(FailureLine(InputName(job.input), reason));
      } else if (verbose) {
        progress.Say("plexidoscope-render: " + InputName(job.input) + " -> " +
                     (job.target.standardOutput ? std::string("-") : job.target.path));
      }
      progress.Finished();
    }
    std::lock_guard<std::mutex> hold(doneLock);
    --running;
    doneSignal.notify_all();
  };

  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t) workers.emplace_back(work);
  // The main thread works too, and a helper draws the progress line meanwhile.
  std::thread drawer;
  {
    drawer = std::thread([&]() {
      std::unique_lock<std::mutex> hold(doneLock);
      while (running > 0) {
        if (doneSignal.wait_for(hold, std::chrono::milliseconds(200)) == std::cv_status::timeout)
          progress.Draw();
      }
    });
  }
  work();
  for (std::thread& w : workers) w.join();
  drawer.join();
  progress.Clear();
  return failed.load();
}

}  // namespace render
