#include "chunk_layout.h"

#include <algorithm>

namespace video {

namespace {

// What each codec's chunks run best on, measured on fresh black-and-white dots at
// 1920x1080 on 15 cores. H.264, the renderer's whole run of 240 frames: one encoder a
// core, each of one thread, 74 to 82 frames a second; encoders of 2 threads 63 to 66, of
// 3 threads 54 to 57 (one encoder alone makes 30 to 35): libx264's threads wait on one
// another at a chunk's start and end, which one thread never does. VP9: libvpx's rows on
// threads of one frame scale well (3 threads: twice one thread's speed) and each encoder
// holds twice libx264's memory, so encoders of 3 threads (one a core was 15 % faster on
// 96 frames, at twice the memory).
struct Codec {
  int threadsPerEncoder;
  // An encoder's own state, per pixel of the picture, for its first thread and each one
  // more (libx264: 145 MB at 1920x1080 on one thread, 190 MB on two; libvpx: 290 MB on
  // one, 305 MB on three).
  uint64_t stateBytesPerPixel;
  uint64_t stateBytesPerPixelAThread;
};
constexpr Codec kH264{1, 48, 22};
constexpr Codec kVp9{3, 135, 4};

const Codec& CodecOf(Container container) {
  return container == Container::kWebm ? kVp9 : kH264;
}

// Fewer encoders than wanted, for want of memory, get the cores' threads up to this many
// each: past it an encoder's threads mostly wait on one another. A layout of fewer than
// kLeastEncoders encoders, or on fewer than kLeastChunkedCores cores, loses to one encoder
// of every core (at 1080p three encoders of 3 threads took 2.15 s over 48 frames, one
// encoder 2.0 s).
constexpr int kMostThreadsPerEncoder = 3;
constexpr int kLeastEncoders = 4;
constexpr int kLeastChunkedCores = 6;

// Chunks are short, so that every encoder has one soon after the start and the last ones,
// which finish alone, are short; and of one length whatever the video's, so that the
// frames waiting in memory do not grow with it. A still pattern (framesAlike) pays for
// every chunk's key frame, so its chunks are longer: its frames encode fast anyway.
constexpr int kChunkFrames = 8;
constexpr int kChunkFramesAlike = 16;

// Below this area one encoder is fast enough not to hold the animation up (at 640x360:
// 275 frames a second), and chunks would only take cores from the drawing and hold more
// frames.
constexpr int64_t kChunkedArea = 640 * 360;

// The containers whose codecs (H.264, VP9) are encoded in chunks and whose encoders'
// state the budget counts.
bool HasChunks(Container container) {
  return container == Container::kMp4 || container == Container::kWebm;
}

uint64_t AreaOf(const WriterSettings& s) {
  return static_cast<uint64_t>(std::max(0, s.width)) * static_cast<uint64_t>(std::max(0, s.height));
}

// An encoder's own state on `threads` threads.
uint64_t StateBytes(const WriterSettings& s, int threads) {
  const Codec& codec = CodecOf(s.container);
  return AreaOf(s) * (codec.stateBytesPerPixel + codec.stateBytesPerPixelAThread *
                                                     static_cast<uint64_t>(std::max(1, threads)));
}

// One encoder for the whole video: on the threads asked for, unless its state on that many
// (every core when none are asked for) would not fit the budget; then on as many as fit,
// one at least.
ChunkLayout OneEncoder(const WriterSettings& s, int cores) {
  ChunkLayout one;
  one.threads = s.threads;
  if (!HasChunks(s.container) || s.memoryBudget == 0) return one;
  int threads = s.threads > 0 ? s.threads : std::max(1, cores);
  if (StateBytes(s, threads) <= s.memoryBudget) return one;
  while (threads > 1 && StateBytes(s, threads) > s.memoryBudget) --threads;
  one.threads = threads;
  return one;
}

int ChunkFramesFor(const WriterSettings& s) {
  if (s.chunkFrames > 0) return s.chunkFrames;
  return s.framesAlike ? kChunkFramesAlike : kChunkFrames;
}

}  // namespace

uint64_t ChunkedBytes(const WriterSettings& s, const ChunkLayout& layout) {
  const uint64_t frameBytes = AreaOf(s) * 3 / 2;  // 4:2:0
  const uint64_t encoders = static_cast<uint64_t>(std::max(1, layout.encoders));
  const uint64_t frames = (encoders + 1) * static_cast<uint64_t>(std::max(1, layout.chunkFrames));
  return frames * frameBytes + encoders * StateBytes(s, layout.threads);
}

ChunkLayout ChooseChunkLayout(const WriterSettings& s, int cores) {
  cores = std::max(1, cores);
  const ChunkLayout one = OneEncoder(s, cores);
  const int64_t area = int64_t{s.width} * s.height;
  if (!HasChunks(s.container) || s.chunkFrames < 0) return one;
  const bool forced = s.chunkFrames > 0;
  if (!forced && area < kChunkedArea) return one;
  const int chunkFrames = ChunkFramesFor(s);
  const int wanted = CodecOf(s.container).threadsPerEncoder;
  int most = std::max(1, cores / wanted);
  // No more encoders than chunks: a short video's cores go to the threads of fewer.
  if (s.expectedFrames > 0)
    most = static_cast<int>(
        std::min<int64_t>(most, (s.expectedFrames + chunkFrames - 1) / chunkFrames));
  // The most encoders the memory allows.
  for (int encoders = std::max(1, most); encoders >= 1; --encoders) {
    ChunkLayout layout;
    layout.chunked = true;
    layout.encoders = encoders;
    layout.threads = std::clamp(cores / encoders, wanted, std::max(wanted, kMostThreadsPerEncoder));
    layout.chunkFrames = chunkFrames;
    if (!forced && (encoders < kLeastEncoders || encoders * layout.threads < kLeastChunkedCores))
      break;
    if (s.memoryBudget == 0 || ChunkedBytes(s, layout) <= s.memoryBudget) return layout;
  }
  return one;
}

}  // namespace video
