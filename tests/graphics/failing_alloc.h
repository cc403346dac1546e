// A test program's own operator new and delete (over malloc and free) that can be told to
// fail one allocation, so that the out-of-memory paths of the library can be reached. Link
// failing_alloc.cpp into the test program to use it.
#pragma once

#include <cstddef>

namespace kcgtest {

enum class AllocForm { Scalar, Array };

// Makes the next allocation of exactly `bytes` in that form (new T or new T[n]) on the
// calling thread fail: the throwing operators throw std::bad_alloc, the nothrow ones
// return null. Other sizes, forms and threads are not affected.
void FailNextAllocation(AllocForm form, std::size_t bytes);
// Whether that failure is still waiting for its allocation.
bool AllocationFailurePending();
void ClearAllocationFailure();

}  // namespace kcgtest
