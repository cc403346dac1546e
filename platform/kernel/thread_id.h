// Thread ids of this process: small unique numbers, never reused while the process runs.
#pragma once

#include "win32/types.h"

namespace plx {

// The calling thread's id; a thread not started by CreateThread gets one at its first call.
DWORD current_thread_id();
// Hands out the id of a thread that CreateThread is about to start.
DWORD allocate_thread_id();
// Makes `id` the calling thread's id (the first thing a CreateThread thread does).
void adopt_thread_id(DWORD id);

}  // namespace plx
