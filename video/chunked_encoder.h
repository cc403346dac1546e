// A video encoded in chunks of consecutive frames, each by an encoder of its own that
// starts on a key frame, several chunks at once on worker threads, the packets handed out
// in the order of the frames, as one encoder's would be. Frames wait in memory only for
// the chunks in flight (the encoders' count plus one), so memory does not grow with the
// video's length.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "frame_encoder.h"

namespace video {

class ChunkedEncoder : public FrameEncoder {
 public:
  // Opens the encoder of one chunk: null with *error (an FFmpeg error). Called on the
  // worker threads, several at once.
  using Opener = std::function<EncoderPtr(int* error)>;

  // Chunks of `chunkFrames` frames (at least 1), up to `encoders` of them encoded at once
  // (at least 1), each by an encoder from `open` whose headers (extradata) must be
  // `headers` (`headersSize` bytes, copied), as the stream declares them. Threads start
  // as chunks need them.
  ChunkedEncoder(Opener open, int encoders, int chunkFrames, const uint8_t* headers,
                 int headersSize);
  // Stops the workers (a chunk being encoded is given up) and frees what they hold.
  ~ChunkedEncoder() override;
  ChunkedEncoder(const ChunkedEncoder&) = delete;
  ChunkedEncoder& operator=(const ChunkedEncoder&) = delete;

  // Frame i must have the time (pts) i. May wait for the oldest chunk to be encoded when as many chunks as allowed are in
  // flight. Packets of one chunk can be received while later chunks encode.
  int Send(const AVFrame* frame) override;
  // Waits only once the last frame is sent. A chunk's failure comes back when its packets
  // are due.
  int Receive(AVPacket* packet) override;

 private:
  struct Chunk;

  void Work();
  // Encodes `chunk` (its frames the worker's alone), its packets into it as they come.
  void Encode(Chunk* chunk);
  int Collect(AVCodecContext* encoder, Chunk* chunk);
  // The decoding time of the next packet handed out, continuous across chunks.
  int Retime(AVPacket* packet);
  // Hands the chunk being filled to the workers, starting one if none is idle. Under lock_.
  int Queue();

  const Opener open_;
  const size_t encoders_;
  const size_t chunkFrames_;
  const std::vector<uint8_t> headers_;

  std::mutex lock_;
  std::condition_variable work_;     // a chunk queued, or stop_
  std::condition_variable changed_;  // a packet, or a chunk done
  // Every chunk whose packets are not all received, oldest first; the last one is being
  // filled while filling_.
  std::deque<std::unique_ptr<Chunk>> chunks_;
  std::deque<Chunk*> queued_;  // to encode, oldest first
  bool filling_ = false;
  bool ended_ = false;
  std::atomic<bool> stop_{false};
  int64_t packets_ = 0;  // handed out
  int64_t delay_ = 0;    // of the first packet's decoding before its showing
  size_t idle_ = 0;  // workers waiting for a chunk, some perhaps woken for one queued
  std::vector<std::thread> workers_;
};

}  // namespace video
