// Memory for whole pictures. A fresh picture-sized block costs more in page faults and page
// clearing than in the work done on it. So blocks of a few MiB and up are asked for in huge
// pages where the kernel offers them on request (one fault every 2 MiB), and a released one
// is kept for the next picture-sized request, whose pages are then already there: a
// picture decoded, released, and followed by a stereogram of its size costs one block of
// fresh pages, not two.
#pragma once

#include <cstddef>

namespace plx::image {

// Like std::malloc (uninitialised, null when memory is short, 1 byte for 0).
void* picture_alloc(size_t bytes);

// Releases memory from picture_alloc, or from std::malloc; null is allowed.
void picture_free(void* p);

}  // namespace plx::image
