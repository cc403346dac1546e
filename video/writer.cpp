// Encoding the renderer's pictures (codec_choice.cpp says which codec each container has).
// Frame i has the time i / rate in a time base of 1 / rate, so the file has the renderer's
// rate and frame count.
//
// H.264 and VP9 on stereograms are slow: fresh dots every frame are noise, and one libx264
// kept about 4 of 15 cores busy at 1080p (17 to 27 frames a second), the whole animation's
// bottleneck. Large pictures are therefore encoded in chunks of consecutive frames, each by
// an encoder of its own starting on a key frame, several at once (chunked_encoder.h), in
// the layout chunk_layout.h chooses for the cores and the memory.
#include "writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "audio_copy.h"
#include "av_errors.h"
#include "chunk_layout.h"
#include "chunked_encoder.h"
#include "codec_choice.h"
#include "frame_encoder.h"
#include "palette.h"
#include "pixels.h"
#include "sink_io.h"

namespace video {

namespace {

class SinkWriter : public Writer {
 public:
  ~SinkWriter() override;
  // Null with *reason.
  static std::unique_ptr<Writer> Open(const WriterSettings& settings, Sink* sink,
                                      std::string* warning, std::string* reason);

  bool Write(const uint32_t* pixels, std::string* reason) override;
  bool Finish(std::string* reason) override;

 private:
  SinkWriter() = default;
  // Sets up the encoder, the streams and the header. Empty, or the reason.
  std::string Start(Sink* sink, std::string* warning);
  // The encoder: one, or chunks side by side. Empty, or the reason.
  std::string OpenEncoder();
  // Makes frame_'s buffers the writer's alone. 0 or an FFmpeg error.
  int NextFrameBuffer();
  // The renderer's picture into frame_.
  int Fill(const uint32_t* pixels);
  // Writes the packets the encoder has ready. 0 or an FFmpeg error.
  int Drain();
  int WritePacket(AVPacket* packet);
  // The text for `error`, the output's own error first (the sink's errno).
  bool Failed(int error, std::string* reason);

  WriterSettings settings_;
  std::unique_ptr<SinkIo> io_;
  AVFormatContext* output_ = nullptr;
  std::unique_ptr<FrameEncoder> encoder_;
  AVRational timeBase_{1, 1};  // of the encoder's packets
  bool chunked_ = false;
  AVStream* stream_ = nullptr;
  std::unique_ptr<AudioCopy> audio_;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;  // colour into 4:2:0
  AVBufferPool* pool_ = nullptr;  // the chunks' frame buffers, each used again once encoded
  Palette palette_;
  bool paletteMade_ = false;
  int64_t next_ = 0;  // the next frame's number, its time in 1 / rate
  bool headerWritten_ = false;
  bool trailerWritten_ = false;
  bool finished_ = false;
  std::string failure_;
};

SinkWriter::~SinkWriter() {
  encoder_.reset();  // first: the chunks' workers stop
  if (headerWritten_ && !trailerWritten_) {
    // Given up: the muxer's trailer frees what it holds (GIF's last frame), into nothing.
    io_->Detach();
    av_write_trailer(output_);
  }
  sws_freeContext(scaler_);
  av_frame_free(&frame_);
  av_buffer_pool_uninit(&pool_);  // the buffers still held go once their frames do
  av_packet_free(&packet_);
  audio_.reset();
  avformat_free_context(output_);  // the muxer's own state too; the sink keeps what it got
}

std::unique_ptr<Writer> SinkWriter::Open(const WriterSettings& settings, Sink* sink,
                                         std::string* warning, std::string* reason) {
  std::unique_ptr<SinkWriter> writer(new (std::nothrow) SinkWriter);
  if (!writer) {
    *reason = "not enough memory";
    return nullptr;
  }
  writer->settings_ = settings;
  std::string why = writer->Start(sink, warning);
  if (!why.empty()) {
    *reason = why;
    return nullptr;
  }
  return writer;
}

std::string SinkWriter::Start(Sink* sink, std::string* warning) {
  const WriterSettings& s = settings_;
  const Format format = FormatOf(s.container);
  if (s.width <= 0 || s.height <= 0 || av_image_check_size(s.width, s.height, 0, nullptr) < 0)
    return "a picture of " + std::to_string(s.width) + "x" + std::to_string(s.height) +
           " cannot be encoded";
  if (s.container == Container::kMp4 && (s.width % 2 != 0 || s.height % 2 != 0))
    return "mp4 takes only an even width and height (H.264 in 4:2:0)";
  if (s.rate.num <= 0 || s.rate.den <= 0) return "the frame rate must be above 0";
  if (format.maxQuality > 0 && (s.quality < -1 || s.quality > format.maxQuality))
    return std::string("the quality of ") + format.name + " runs from 0 to " +
           std::to_string(format.maxQuality);

  io_ = SinkIo::Open(sink);
  if (!io_) return "not enough memory";
  const int allocated = avformat_alloc_output_context2(&output_, nullptr, format.muxer, nullptr);
  if (allocated < 0 || output_ == nullptr) return AvErrorText(allocated);
  output_->pb = io_->context();
  output_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // The audio goes in ahead of the frames of its time, so the muxer need not wait for it,
  // except once the sound has run out: then frames wait at most this long (10 s by
  // default) for sound that will not come.
  output_->max_interleave_delta = AV_TIME_BASE;

  stream_ = avformat_new_stream(output_, nullptr);
  if (stream_ == nullptr) return "not enough memory";
  std::string why = OpenEncoder();
  if (!why.empty()) return why;

  if (!s.audioFrom.empty()) {
    std::string audioWhy;
    audio_ =
        AudioCopy::Open(s.audioFrom, output_, format.name, format.takesAudio, warning, &audioWhy);
    if (!audio_ && !audioWhy.empty()) return audioWhy;
  }

  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (frame_ == nullptr || packet_ == nullptr) return "not enough memory";
  frame_->format = PixelFormatOf(s);
  frame_->width = s.width;
  frame_->height = s.height;
  const int buffered = av_frame_get_buffer(frame_, 0);
  if (buffered < 0) return AvErrorText(buffered);

  const int header = avformat_write_header(output_, nullptr);
  headerWritten_ = header >= 0;
  if (header < 0 || io_->error() < 0) return AvErrorText(io_->error() < 0 ? io_->error() : header);
  return std::string();
}

std::string SinkWriter::OpenEncoder() {
  const WriterSettings& s = settings_;
  const bool globalHeader = (output_->oformat->flags & AVFMT_GLOBALHEADER) != 0;
  const int cores =
      s.threads > 0 ? s.threads : static_cast<int>(std::thread::hardware_concurrency());
  const ChunkLayout layout = ChooseChunkLayout(s, cores);
  chunked_ = layout.chunked;
  // The stream's parameters (and the headers every chunk's encoder must make) come from an
  // encoder of the same settings.
  std::string why;
  int error = 0;
  const int threads = layout.threads;
  EncoderPtr first = video::OpenEncoder(s, globalHeader, threads, &why, &error);
  if (!first) return why;
  const int copied = avcodec_parameters_from_context(stream_->codecpar, first.get());
  if (copied < 0) return AvErrorText(copied);
  timeBase_ = first->time_base;
  stream_->time_base = first->time_base;
  stream_->avg_frame_rate = first->framerate;
  if (!chunked_) {
    encoder_.reset(new (std::nothrow) DirectEncoder(std::move(first)));
    return encoder_ ? std::string() : "not enough memory";
  }
  const WriterSettings settings = s;
  ChunkedEncoder::Opener open = [settings, globalHeader, threads](int* error) {
    std::string ignored;
    return video::OpenEncoder(settings, globalHeader, threads, &ignored, error);
  };
  try {
    encoder_ =
        std::make_unique<ChunkedEncoder>(std::move(open), layout.encoders, layout.chunkFrames,
                                         first->extradata, first->extradata_size);
  } catch (const std::bad_alloc&) {
    return "not enough memory";
  }
  return std::string();
}

int SinkWriter::Fill(const uint32_t* pixels) {
  const int w = settings_.width;
  const int h = settings_.height;
  // Row y of the frame (top first) is row h - 1 - y of the renderer's picture.
  auto source = [&](int y) { return pixels + static_cast<size_t>(h - 1 - y) * w; };
  uint8_t* const* data = frame_->data;
  const int* stride = frame_->linesize;
  switch (frame_->format) {
    case AV_PIX_FMT_YUV420P:
      if (!settings_.colour) {
        for (int y = 0; y < h; ++y)
          GreyRowToLimitedLuma(source(y), w, data[0] + static_cast<ptrdiff_t>(y) * stride[0]);
        for (int plane = 1; plane < 3; ++plane) {
          for (int y = 0; y < (h + 1) / 2; ++y)
            std::memset(data[plane] + static_cast<ptrdiff_t>(y) * stride[plane], 128, (w + 1) / 2);
        }
        return 0;
      } else {
        if (scaler_ == nullptr) {
          scaler_ = sws_getContext(w, h, AV_PIX_FMT_0RGB32, w, h, AV_PIX_FMT_YUV420P,
                                   SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
          if (scaler_ == nullptr) return AVERROR(ENOMEM);
          sws_setColorspaceDetails(scaler_, sws_getCoefficients(SWS_CS_ITU709), 1,
                                   sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
        }
        // The picture read bottom row first: a negative stride.
        const uint8_t* from[4] = {reinterpret_cast<const uint8_t*>(source(0)), nullptr, nullptr,
                                  nullptr};
        const int fromStride[4] = {-4 * w, 0, 0, 0};
        const int rows = sws_scale(scaler_, from, fromStride, 0, h, frame_->data, frame_->linesize);
        return rows == h ? 0 : AVERROR(ENOMEM);
      }
    case AV_PIX_FMT_GRAY8:
      for (int y = 0; y < h; ++y)
        RowToGrey(source(y), w, data[0] + static_cast<ptrdiff_t>(y) * stride[0]);
      return 0;
    case AV_PIX_FMT_0RGB32:
      for (int y = 0; y < h; ++y)
        std::memcpy(data[0] + static_cast<ptrdiff_t>(y) * stride[0], source(y),
                    static_cast<size_t>(w) * 4);
      return 0;
    case AV_PIX_FMT_RGB24:
      for (int y = 0; y < h; ++y)
        RowToRgb24(source(y), w, data[0] + static_cast<ptrdiff_t>(y) * stride[0]);
      return 0;
    case AV_PIX_FMT_PAL8:
      if (!paletteMade_) {
        try {
          palette_.Build(pixels, static_cast<size_t>(w) * h);
        } catch (const std::bad_alloc&) {
          return AVERROR(ENOMEM);
        }
        paletteMade_ = true;
      }
      for (int y = 0; y < h; ++y) {
        const uint32_t* row = source(y);
        uint8_t* out = data[0] + static_cast<ptrdiff_t>(y) * stride[0];
        for (int x = 0; x < w; ++x) out[x] = palette_.IndexOf(row[x]);
      }
      std::memcpy(data[1], palette_.entries(), Palette::kSize * 4);
      return 0;
    default:
      return AVERROR_BUG;
  }
}

int SinkWriter::NextFrameBuffer() {
  if (!chunked_) return av_frame_make_writable(frame_);  // the encoder may still hold the last one
  // The chunks keep every frame until their encoder takes it: another buffer each time
  // (making the held one writable would copy it first, for nothing), from a pool, as
  // a buffer of its own would cost the memory's first touch, page by page, on every frame.
  const AVPixelFormat format = static_cast<AVPixelFormat>(frame_->format);
  av_frame_unref(frame_);
  frame_->format = format;
  frame_->width = settings_.width;
  frame_->height = settings_.height;
  constexpr int kAlign = 64;
  const int bytes = av_image_get_buffer_size(format, settings_.width, settings_.height, kAlign);
  if (bytes < 0) return bytes;
  if (pool_ == nullptr) pool_ = av_buffer_pool_init(static_cast<size_t>(bytes), nullptr);
  if (pool_ != nullptr) frame_->buf[0] = av_buffer_pool_get(pool_);
  if (frame_->buf[0] == nullptr) return AVERROR(ENOMEM);
  const int filled = av_image_fill_arrays(frame_->data, frame_->linesize, frame_->buf[0]->data,
                                          format, settings_.width, settings_.height, kAlign);
  return filled < 0 ? filled : 0;
}

bool SinkWriter::Failed(int error, std::string* reason) {
  if (io_ && io_->error() < 0) error = io_->error();
  failure_ = AvErrorText(error);
  if (reason != nullptr) *reason = failure_;
  return false;
}

int SinkWriter::WritePacket(AVPacket* packet) {
  if (packet->duration <= 0) packet->duration = 1;  // one frame, for the last one's length
  av_packet_rescale_ts(packet, timeBase_, stream_->time_base);
  packet->stream_index = stream_->index;
  if (audio_) {
    const int64_t time = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    const int audio = audio_->WriteBefore(&time, stream_->time_base);
    if (audio < 0) return audio;
  }
  const int written = av_interleaved_write_frame(output_, packet);
  if (written < 0) return written;
  return io_->error();
}

int SinkWriter::Drain() {
  for (;;) {
    const int received = encoder_->Receive(packet_);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return 0;
    if (received < 0) return received;
    const int written = WritePacket(packet_);
    av_packet_unref(packet_);
    if (written < 0) return written;
  }
}

bool SinkWriter::Write(const uint32_t* pixels, std::string* reason) {
  if (!failure_.empty() || finished_) {
    if (reason != nullptr) *reason = failure_.empty() ? "the video is finished" : failure_;
    return false;
  }
  int err = NextFrameBuffer();
  if (err == 0) err = Fill(pixels);
  if (err < 0) return Failed(err, reason);
  frame_->pts = next_++;
  err = encoder_->Send(frame_);
  if (err == 0) err = Drain();
  if (err < 0) return Failed(err, reason);
  return true;
}

bool SinkWriter::Finish(std::string* reason) {
  if (!failure_.empty() || finished_) {
    if (reason != nullptr) *reason = failure_.empty() ? "the video is finished" : failure_;
    return false;
  }
  finished_ = true;
  int err = encoder_->Send(nullptr);
  if (err == 0) err = Drain();
  if (err == 0 && audio_) err = audio_->WriteBefore(nullptr, stream_->time_base);
  if (err == 0) {
    trailerWritten_ = true;
    err = av_write_trailer(output_);
  }
  if (err == 0) {
    avio_flush(io_->context());
    err = io_->error();
  }
  if (err < 0) return Failed(err, reason);
  return true;
}

}  // namespace

std::unique_ptr<Writer> OpenSinkWriter(const WriterSettings& settings, Sink* sink,
                                       std::string* warning, std::string* reason) {
  std::string said, why;
  std::unique_ptr<Writer> writer = SinkWriter::Open(settings, sink, &said, &why);
  if (warning != nullptr) *warning = said;
  if (!writer && reason != nullptr) *reason = why;
  return writer;
}

}  // namespace video
