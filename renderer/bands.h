// One picture's rows shared out over several threads, for the steps that treat rows one by
// one. A batch of many pictures is already on every core; a single large picture is not.
#pragma once

#include <functional>

namespace render {

// Calls work(first, end) for `parts` bands of rows [0, rows) that together cover it once,
// the last on the calling thread, and returns when all are done. When a thread cannot be
// made its band runs on the caller. parts < 2 runs work(0, rows) here.
void InRowBands(int rows, int parts, const std::function<void(int first, int end)>& work);

// How many bands a picture of `pixels` is worth splitting into when `threads` threads are
// free for it: none below a size where starting threads costs more than it saves.
int BandsFor(size_t pixels, int threads);

}  // namespace render
