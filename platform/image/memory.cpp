#include "image/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace plx::image {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Below this a block spans too few huge pages for the rounding to pay.
constexpr size_t kHugeFrom = size_t{4} << 20;

}  // namespace

void* picture_alloc(size_t bytes) {
  if (bytes < kHugeFrom) return std::malloc(bytes == 0 ? 1 : bytes);
  if (bytes > SIZE_MAX - kHugePage) return nullptr;
  const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) return nullptr;
  // Only advice: where huge pages are off, the block is plain memory.
  ::madvise(p, rounded, MADV_HUGEPAGE);
  return p;
}

}  // namespace plx::image
