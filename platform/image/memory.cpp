#include "image/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>

namespace plx::image {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Below this a block spans too few huge pages for the rounding to pay.
constexpr size_t kHugeFrom = size_t{4} << 20;
// Released blocks kept for reuse, at most: a few pictures' worth, so that a batch on every
// core keeps its blocks and a long run holds no more than that beyond its live pictures.
constexpr size_t kKeptBlocks = 8;
constexpr size_t kKeptBytes = size_t{256} << 20;

struct Blocks {
  std::mutex mutex;
  std::map<void*, size_t> live;        // block -> its rounded size
  std::multimap<size_t, void*> kept;   // rounded size -> released block
  size_t keptBytes = 0;
};

Blocks& blocks() {
  static Blocks* b = new Blocks;  // outlives every static destructor that frees a picture
  return *b;
}

}  // namespace

void* picture_alloc(size_t bytes) {
  if (bytes < kHugeFrom) return std::malloc(bytes == 0 ? 1 : bytes);
  if (bytes > SIZE_MAX - kHugePage) return nullptr;
  const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  Blocks& b = blocks();
  try {
    std::lock_guard<std::mutex> hold(b.mutex);
    // The smallest kept block that fits, unless it is more than twice the size asked.
    auto it = b.kept.lower_bound(rounded);
    if (it != b.kept.end() && it->first <= 2 * rounded) {
      void* p = it->second;
      b.live[p] = it->first;
      b.keptBytes -= it->first;
      b.kept.erase(it);
      return p;
    }
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p == nullptr) return nullptr;
    // Only advice: where huge pages are off, the block is plain memory.
    ::madvise(p, rounded, MADV_HUGEPAGE);
    try {
      b.live[p] = rounded;
    } catch (const std::bad_alloc&) {
      std::free(p);
      return nullptr;
    }
    return p;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void picture_free(void* p) {
  if (p == nullptr) return;
  Blocks& b = blocks();
  std::lock_guard<std::mutex> hold(b.mutex);
  auto it = b.live.find(p);
  if (it == b.live.end()) {
    std::free(p);
    return;
  }
  const size_t size = it->second;
  b.live.erase(it);
  if (b.kept.size() < kKeptBlocks && b.keptBytes + size <= kKeptBytes) {
    try {
      b.kept.emplace(size, p);
      b.keptBytes += size;
      return;
    } catch (const std::bad_alloc&) {
    }
  }
  std::free(p);
}

}  // namespace plx::image
