// A test program's own operator new[] and delete[] (over malloc and free) that can hand out
// arrays full of a byte pattern, so that code which must write every element of a fresh
// array is caught in every build, not only where a sanitizer's allocator fills new memory.
// Link dirty_arrays.cpp into the test program to use it.
#pragma once

namespace apptest {

// While on, each new[] made on the calling thread returns memory with every byte `byte`.
// Other threads and single-object allocations are not affected.
void DirtyArrays(bool on, unsigned char byte = 0xFF);

}  // namespace apptest
