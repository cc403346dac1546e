// The memory a batch may hold at once. Every worker holds a share of the budget: while a
// job runs, as much as the job can need at its peak; between jobs, what the worker keeps
// for the next one (its pixel buffers). A job waits until its share fits beside the
// others', except when nothing else is held: a job larger than the whole budget still
// runs, alone.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace render {

class MemoryBudget {
 public:
  // `bytes`: the budget; `workers`: how many shares there are (worker ids 0..workers-1).
  MemoryBudget(uint64_t bytes, int workers);

  // Sets worker `id`'s share to `bytes`, waiting while that would pass the budget and some
  // other worker holds a share. `release` is called, without the lock, before the first
  // wait, so the worker can give back what it keeps between jobs; its share is then taken
  // as zero while it waits.
  template <typename Release>
  void Hold(int id, uint64_t bytes, Release release);
  // Lowers (or raises, without waiting) worker `id`'s share to `bytes`.
  void Set(int id, uint64_t bytes);

  uint64_t bytes() const { return budget_; }
  // The most that was ever held at once (for tests).
  uint64_t PeakHeld();

 private:
  bool FitsLocked(int id, uint64_t bytes) const;
  const uint64_t budget_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint64_t> share_;
  uint64_t held_ = 0;
  uint64_t peak_ = 0;
};

template <typename Release>
void MemoryBudget::Hold(int id, uint64_t bytes, Release release) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!FitsLocked(id, bytes)) {
    lock.unlock();
    release();
    lock.lock();
    held_ -= share_[id];
    share_[id] = 0;
    changed_.notify_all();
    changed_.wait(lock, [&] { return FitsLocked(id, bytes); });
  }
  held_ = held_ - share_[id] + bytes;
  share_[id] = bytes;
  if (held_ > peak_) peak_ = held_;
  changed_.notify_all();
}

// The default budget: half of the memory available now, and no more than half of the room
// under an address-space limit. 0 when nothing can be learnt (no limit then).
uint64_t DefaultMemoryBudget();

}  // namespace render
