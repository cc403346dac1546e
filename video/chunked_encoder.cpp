#include "chunked_encoder.h"

#include <cstring>
#include <new>
#include <system_error>

namespace video {

struct ChunkedEncoder::Chunk {
  ~Chunk() {
    for (AVFrame*& frame : frames) av_frame_free(&frame);
    for (AVPacket*& packet : packets) av_packet_free(&packet);
  }
  // Filled by Send; once queued, the worker's, which frees each frame once it is sent.
  std::vector<AVFrame*> frames;
  // The rest under the encoder's lock.
  std::deque<AVPacket*> packets;  // encoded, not yet received
  bool done = false;              // every packet is in `packets`, or `error`
  int error = 0;
};

ChunkedEncoder::ChunkedEncoder(Opener open, int encoders, int chunkFrames, const uint8_t* headers,
                               int headersSize)
    : open_(std::move(open)),
      encoders_(static_cast<size_t>(encoders > 1 ? encoders : 1)),
      chunkFrames_(static_cast<size_t>(chunkFrames > 1 ? chunkFrames : 1)),
      headers_(headers, headers + (headers != nullptr && headersSize > 0 ? headersSize : 0)) {}

ChunkedEncoder::~ChunkedEncoder() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

int ChunkedEncoder::Send(const AVFrame* frame) {
  std::unique_lock<std::mutex> hold(lock_);
  if (ended_) return AVERROR_EOF;
  if (frame == nullptr) {
    ended_ = true;
    return filling_ ? Queue() : 0;
  }
  if (!filling_) {
    // In flight: the encoders' chunks and the one filled now. The oldest one done, its
    // packets are received right after this call, so at most one chunk more waits.
    changed_.wait(hold, [&] { return chunks_.size() < encoders_ + 1 || chunks_.front()->done; });
    try {
      chunks_.push_back(std::make_unique<Chunk>());
      chunks_.back()->frames.reserve(chunkFrames_);
    } catch (const std::bad_alloc&) {
      if (!chunks_.empty() && chunks_.back()->frames.empty()) chunks_.pop_back();
      return AVERROR(ENOMEM);
    }
    filling_ = true;
  }
  AVFrame* copy = av_frame_clone(frame);
  if (copy == nullptr) return AVERROR(ENOMEM);
  Chunk& chunk = *chunks_.back();
  chunk.frames.push_back(copy);  // reserved: does not throw
  return chunk.frames.size() == chunkFrames_ ? Queue() : 0;
}

int ChunkedEncoder::Queue() {
  filling_ = false;
  try {
    queued_.push_back(chunks_.back().get());
    if (queued_.size() > idle_ && workers_.size() < encoders_)
      workers_.emplace_back([this] { Work(); });
  } catch (const std::bad_alloc&) {
    return AVERROR(ENOMEM);
  } catch (const std::system_error&) {
    // No thread: the workers there are take the chunk; with none, nothing could.
    if (workers_.empty()) return AVERROR(EAGAIN);
  }
  work_.notify_one();
  return 0;
}

int ChunkedEncoder::Receive(AVPacket* packet) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (chunks_.empty()) return ended_ ? AVERROR_EOF : AVERROR(EAGAIN);
    Chunk& head = *chunks_.front();
    if (!head.packets.empty()) {
      AVPacket* next = head.packets.front();
      head.packets.pop_front();
      av_packet_move_ref(packet, next);
      av_packet_free(&next);
      return Retime(packet);
    }
    if (head.done) {
      if (head.error < 0) return head.error;
      chunks_.pop_front();
      changed_.notify_all();
      continue;
    }
    if (!ended_) return AVERROR(EAGAIN);
    changed_.wait(hold);
  }
}

int ChunkedEncoder::Retime(AVPacket* packet) {
  const int64_t index = packets_++;
  if (index == 0 && packet->dts != AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE)
    delay_ = packet->pts - packet->dts;
  if (delay_ <= 0) return 0;  // no frames reordered: each encoder's own times
  // The encoders reorder frames (H.264's B-frames), each decoding `delay_` frames early,
  // except one of a chunk too short for it (the last), whose times would leave a gap
  // where the stream lasts longer than its frames. One packet a frame, frame i at time i:
  // the stream decodes its n-th packet at n - delay_, as one encoder would have it.
  packet->dts = index - delay_;
  return packet->pts != AV_NOPTS_VALUE && packet->dts > packet->pts ? AVERROR_BUG : 0;
}

void ChunkedEncoder::Work() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    ++idle_;
    work_.wait(hold, [&] { return stop_ || !queued_.empty(); });
    --idle_;
    if (stop_) return;
    Chunk* chunk = queued_.front();
    queued_.pop_front();
    hold.unlock();
    Encode(chunk);
    hold.lock();
  }
}

void ChunkedEncoder::Encode(Chunk* chunk) {
  int error = 0;
  EncoderPtr encoder = open_(&error);
  if (encoder && (encoder->extradata_size != static_cast<int>(headers_.size()) ||
                  (!headers_.empty() &&
                   std::memcmp(encoder->extradata, headers_.data(), headers_.size()) != 0)))
    error = AVERROR_BUG;  // a stream of other headers than the one the file declares
  for (AVFrame*& frame : chunk->frames) {
    if (error < 0 || stop_) break;
    error = avcodec_send_frame(encoder.get(), frame);
    av_frame_free(&frame);  // the encoder holds what it still needs
    if (error == 0) error = Collect(encoder.get(), chunk);
  }
  if (error == 0 && !stop_) {
    error = avcodec_send_frame(encoder.get(), nullptr);
    if (error == 0) error = Collect(encoder.get(), chunk);
  }
  encoder.reset();
  std::lock_guard<std::mutex> hold(lock_);
  chunk->error = error;
  chunk->done = true;
  changed_.notify_all();
}

int ChunkedEncoder::Collect(AVCodecContext* encoder, Chunk* chunk) {
  for (;;) {
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) return AVERROR(ENOMEM);
    const int received = avcodec_receive_packet(encoder, packet);
    if (received < 0) {
      av_packet_free(&packet);
      return received == AVERROR(EAGAIN) || received == AVERROR_EOF ? 0 : received;
    }
    std::lock_guard<std::mutex> hold(lock_);
    try {
      chunk->packets.push_back(packet);
    } catch (const std::bad_alloc&) {
      av_packet_free(&packet);
      return AVERROR(ENOMEM);
    }
    changed_.notify_all();
  }
}

}  // namespace video
