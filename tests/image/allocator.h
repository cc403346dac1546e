// The C allocator of the memory tests' program, replaced by one that counts: every block
// that malloc and its relatives hand out (C++'s new, Qt, libjpeg, zlib and libspng all come
// here), live bytes and their peak, and a switch that makes allocations fail, either past a
// budget or at the n-th call. Only in builds without AddressSanitizer, which owns the
// allocator there.
#pragma once

#include <cstdint>

namespace test_alloc {

// False where the allocator is not replaced (the sanitizers' builds).
bool counting();

// Bytes in live blocks now (as the blocks' usable sizes), and the most since reset_peak.
int64_t live();
int64_t peak();
void reset_peak();

// Allocations made so far (calls that asked for a block, failed ones too).
int64_t calls();

// From now on, an allocation that would take the live bytes more than `bytes` above what
// they are now fails (returns null).
void fail_beyond(int64_t bytes);
// The n-th allocation from now (1 for the next) fails, and only that one.
void fail_call(int64_t n);
// No more failures. Returns how many allocations failed since the last fail_* call.
int64_t stop_failing();

}  // namespace test_alloc
