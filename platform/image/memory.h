// Memory for whole pictures. A fresh picture-sized block costs more in page faults than in
// the work done on it (a fault and a cleared page every 4 KiB); blocks of a few MiB and up
// are therefore asked for in huge pages where the kernel offers them on request, one fault
// every 2 MiB. The memory is released with std::free.
#pragma once

#include <cstddef>

namespace plx::image {

// Like std::malloc (uninitialised, null when memory is short, 1 byte for 0).
void* picture_alloc(size_t bytes);

}  // namespace plx::image
