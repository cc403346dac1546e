/*
 * Joins FFmpeg's buffered output to a Sink through two callbacks, which get the SinkIo itself as
 * their opaque pointer. Bytes gather in the context's buffer and reach the sink when FFmpeg
 * empties it. Errno values from the sink become negative AVERROR codes, and the first is kept for
 * the caller.
 */
#include "sink_io.h"

#include <cerrno>
#include <cstdio>
#include <new>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace video {

namespace {

constexpr int kBufferSize = 1 << 16;

}  // namespace

int SinkIo::Failed(int err) {
  if (error_ == 0) error_ = AVERROR(err);
  return AVERROR(err);
}

int SinkIo::WriteToSink(void* opaque, uint8_t* data, int size) {
  SinkIo* io = static_cast<SinkIo*>(opaque);
  // Once detached, claims the whole size as written, so the muxer carries on.
  if (io->sink_ == nullptr) return size;
  const int err = io->sink_->Write(data, static_cast<size_t>(size));
  return err == 0 ? size : io->Failed(err);
}

int64_t SinkIo::SeekInSink(void* opaque, int64_t offset, int whence) {
  SinkIo* io = static_cast<SinkIo*>(opaque);
  Sink* sink = io->sink_;
  if (sink == nullptr) return AVERROR(ESPIPE);
  int64_t position = 0;
  if ((whence & AVSEEK_SIZE) != 0) {
    // The size, found at the end, without moving; not knowing it is no failure.
    int64_t here = 0;
    int err = sink->Seek(0, SEEK_CUR, &here);
    if (err == 0) err = sink->Seek(0, SEEK_END, &position);
    int64_t back = 0;
    if (err == 0) err = sink->Seek(here, SEEK_SET, &back);
    return err == 0 ? position : AVERROR(err);
  }
  // AVSEEK_FORCE is FFmpeg's own flag; the sink takes whence as lseek does.
  const int err = sink->Seek(offset, whence & ~AVSEEK_FORCE, &position);
  return err == 0 ? position : io->Failed(err);
}

std::unique_ptr<SinkIo> SinkIo::Open(Sink* sink) {
  std::unique_ptr<SinkIo> io(new (std::nothrow) SinkIo);
  if (!io) return nullptr;
  io->sink_ = sink;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  if (buffer == nullptr) return nullptr;
  io->context_ =
      avio_alloc_context(buffer, kBufferSize, 1, io.get(), nullptr, WriteToSink, SeekInSink);
  if (io->context_ == nullptr) {
    // No context owns the buffer yet, and the destructor returns early on a null context_.
    av_free(buffer);
    return nullptr;
  }
  io->context_->seekable = AVIO_SEEKABLE_NORMAL;
  return io;
}

SinkIo::~SinkIo() {
  if (context_ == nullptr) return;
  // avio_context_free does not free the buffer, so it must go first.
  av_freep(&context_->buffer);  // perhaps not the one given: FFmpeg may have replaced it
  avio_context_free(&context_);
}

}  // namespace video
