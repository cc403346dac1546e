// How a video is encoded: by one encoder, or in chunks of consecutive frames by several
// encoders at once (chunked_encoder.h), as the cores and the memory allow.
#pragma once

#include <cstdint>

#include "video.h"

namespace video {

struct ChunkLayout {
  bool chunked = false;
  int encoders = 1;     // at once
  int threads = 0;      // each encoder's; 0: the codec's own choice (one encoder)
  int chunkFrames = 0;  // frames a chunk
};

// `cores`: the threads the writer may use (WriterSettings::threads, else the machine's).
// Within s.memoryBudget: the most encoders whose chunks fit it; else one encoder, on fewer
// threads when its state would not fit on all of them.
ChunkLayout ChooseChunkLayout(const WriterSettings& s, int cores);

// What chunked encoding holds at most: the frames of the chunks in flight (the encoders'
// and the one being filled) and each encoder's own state.
uint64_t ChunkedBytes(const WriterSettings& s, const ChunkLayout& layout);

}  // namespace video
