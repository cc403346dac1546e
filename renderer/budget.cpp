/*
 * Keeps held_ equal to the sum of all shares under one mutex, so a fit needs no loop over the
 * workers.
 */
#include "budget.h"

#include <algorithm>

#include "plx/system.h"

namespace render {

MemoryBudget::MemoryBudget(uint64_t bytes, int workers)
    : budget_(bytes), share_((size_t)std::max(workers, 1), 0) {}

bool MemoryBudget::FitsLocked(int id, uint64_t bytes) const {
  const uint64_t others = held_ - share_[id];
  // Testing bytes first keeps the unsigned subtraction from wrapping. With a budget of 100 and 70
  // held by others, 40 must wait and 30 fits.
  return others == 0 || (bytes <= budget_ && others <= budget_ - bytes);
}

void MemoryBudget::Set(int id, uint64_t bytes) {
  std::lock_guard<std::mutex> hold(mutex_);
  held_ = held_ - share_[id] + bytes;
  share_[id] = bytes;
  if (held_ > peak_) peak_ = held_;
  changed_.notify_all();
}

uint64_t MemoryBudget::PeakHeld() {
  std::lock_guard<std::mutex> hold(mutex_);
  return peak_;
}

uint64_t DefaultMemoryBudget() {
  const uint64_t available = plx::AvailableMemory();
  const uint64_t room = plx::AddressSpaceRoom();
  uint64_t budget = available / 2;
  if (room != UINT64_MAX) budget = budget == 0 ? room / 2 : std::min(budget, room / 2);
  return budget;
}

}  // namespace render
