// The progress line of a batch on a terminal, and the one place that writes to standard
// error while workers run, so an error line never lands inside a progress line.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

namespace render {

class Progress {
 public:
  // `shown`: whether to draw the line at all (standard error is a terminal). `total` 0: not
  // known (the line shows what is done and the rate).
  Progress(size_t total, bool shown);
  // Counts one more picture finished (rendered or failed).
  void Finished();
  // Prints a line of its own (an error), above the progress line.
  void Say(const std::string& line);
  // Redraws the line: done/total, pictures a second, time left.
  void Draw();
  // Removes the line.
  void Clear();

 private:
  void DrawLocked();
  std::mutex mutex_;
  size_t total_;
  size_t done_ = 0;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
};

// Whether standard error is a terminal.
bool StandardErrorIsTerminal();

}  // namespace render
