// The table of named temporaries that the interrupt handlers remove before the process
// ends. The handlers read it without locks, so it is a fixed array of fixed-size entries
// whose state flags are atomics.
#pragma once

#include <functional>
#include <string>

namespace plx {

// Records `name` (one file name, at most 255 bytes) in the folder open as `folder`, then
// runs `make`, which creates the file of that name and returns 0 or errno. While it runs,
// SIGINT, SIGTERM and SIGHUP are held off in this thread, and a handler that runs in
// another thread waits for it to return, so from the moment the file exists an interrupt
// removes it. Returns 0 with the entry's number in *slot, or an errno (make's, or EMFILE
// when the table is full) with nothing recorded. `folder` must stay open while recorded.
int MakeTemporary(int folder, const std::string& name, const std::function<int()>& make, int* slot);

// Takes an entry out of the table once its name is gone (renamed into place or removed).
// When a handler has already taken it, the process is ending: this waits for the end.
void ForgetTemporary(int slot);

}  // namespace plx
