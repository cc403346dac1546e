// Encoding the renderer's pictures. Each container has one codec:
//   mp4   H.264 (libx264) in 4:2:0, constant quality (crf, default 23), preset "veryfast":
//         on random-dot stereograms the slower presets made larger files at the same crf,
//         in two to three times the time;
//   webm  VP9 (libvpx) in 4:2:0, constant quality (crf, default 31, no bit rate), row
//         threads, "good" speed 4 (speed 5 was slower on stereograms, and no smaller);
//   mkv   FFV1 version 3, lossless: grey as 8-bit grey, colour as 8-bit RGB; every frame a
//         key frame and every slice under a CRC, so damage stays local and is found;
//         Golomb-Rice coding, twice as fast as the range coder for 3% more bytes;
//   gif   grey as 256 greys (exact); colour through one palette from the first frame;
//   apng  lossless, grey as 8-bit grey, colour as 24-bit RGB, rows unfiltered (deflate
//         finds a stereogram's repeats best in the pixels themselves).
// Colour video is BT.709 in limited range and tagged so. Frame i has the time i / rate in a
// time base of 1 / rate, so the file has the renderer's rate and frame count.
#include "writer.h"

#include <cerrno>
#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "audio_copy.h"
#include "av_errors.h"
#include "palette.h"
#include "pixels.h"
#include "sink_io.h"

namespace video {

namespace {

struct Format {
  const char* name;  // as the renderer's user names it
  const char* muxer;
  const char* encoder;
  bool takesAudio;
  int maxQuality;  // of the crf scale; 0: none
  int defaultQuality;
};

Format FormatOf(Container container) {
  switch (container) {
    case Container::kMp4:
      return {"mp4", "mp4", "libx264", true, 51, 23};
    case Container::kWebm:
      return {"webm", "webm", "libvpx-vp9", true, 63, 31};
    case Container::kMkv:
      return {"mkv", "matroska", "ffv1", true, 0, 0};
    case Container::kGif:
      return {"gif", "gif", "gif", false, 0, 0};
    case Container::kApng:
    default:
      return {"apng", "apng", "apng", false, 0, 0};
  }
}

AVPixelFormat PixelFormatOf(const WriterSettings& s) {
  switch (s.container) {
    case Container::kMp4:
    case Container::kWebm:
      return AV_PIX_FMT_YUV420P;
    case Container::kMkv:
      return s.colour ? AV_PIX_FMT_0RGB32 : AV_PIX_FMT_GRAY8;  // 0RGB32: the pixel 0x00RRGGBB
    case Container::kGif:
      return s.colour ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_GRAY8;
    case Container::kApng:
    default:
      return s.colour ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_GRAY8;
  }
}

// FFV1's slices: more for larger pictures, so that more threads share a frame. Counts
// that FFV1's grid of slices can make.
int SlicesFor(int width, int height) {
  const int64_t area = static_cast<int64_t>(width) * height;
  return area >= 1920 * 1080 ? 24 : area >= 640 * 480 ? 12 : 4;
}

struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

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
  std::string OpenEncoder(const Format& format, AVPixelFormat pixels);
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
  std::unique_ptr<AVCodecContext, CodecFree> encoder_;
  AVStream* stream_ = nullptr;
  std::unique_ptr<AudioCopy> audio_;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;  // colour into 4:2:0
  Palette palette_;
  bool paletteMade_ = false;
  std::vector<uint8_t> greyRow_;
  int64_t next_ = 0;  // the next frame's number, its time in 1 / rate
  bool headerWritten_ = false;
  bool trailerWritten_ = false;
  bool finished_ = false;
  std::string failure_;
};

SinkWriter::~SinkWriter() {
  if (headerWritten_ && !trailerWritten_) {
    // Given up: the muxer's trailer frees what it holds (GIF's last frame), into nothing.
    io_->Detach();
    av_write_trailer(output_);
  }
  sws_freeContext(scaler_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  encoder_.reset();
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

  const AVPixelFormat pixels = PixelFormatOf(s);
  std::string why = OpenEncoder(format, pixels);
  if (!why.empty()) return why;

  stream_ = avformat_new_stream(output_, nullptr);
  if (stream_ == nullptr) return "not enough memory";
  const int copied = avcodec_parameters_from_context(stream_->codecpar, encoder_.get());
  if (copied < 0) return AvErrorText(copied);
  stream_->time_base = encoder_->time_base;
  stream_->avg_frame_rate = encoder_->framerate;

  if (!s.audioFrom.empty()) {
    std::string audioWhy;
    audio_ =
        AudioCopy::Open(s.audioFrom, output_, format.name, format.takesAudio, warning, &audioWhy);
    if (!audio_ && !audioWhy.empty()) return audioWhy;
  }

  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (frame_ == nullptr || packet_ == nullptr) return "not enough memory";
  frame_->format = pixels;
  frame_->width = s.width;
  frame_->height = s.height;
  const int buffered = av_frame_get_buffer(frame_, 0);
  if (buffered < 0) return AvErrorText(buffered);
  try {
    greyRow_.resize(static_cast<size_t>(s.width));
  } catch (const std::bad_alloc&) {
    return "not enough memory";
  }

  const int header = avformat_write_header(output_, nullptr);
  headerWritten_ = header >= 0;
  if (header < 0 || io_->error() < 0) return AvErrorText(io_->error() < 0 ? io_->error() : header);
  return std::string();
}

std::string SinkWriter::OpenEncoder(const Format& format, AVPixelFormat pixels) {
  const WriterSettings& s = settings_;
  const AVCodec* codec = avcodec_find_encoder_by_name(format.encoder);
  if (codec == nullptr)
    return std::string("the ") + format.encoder + " encoder that " + format.name +
           " needs is not in this FFmpeg";
  encoder_.reset(avcodec_alloc_context3(codec));
  if (!encoder_) return "not enough memory";
  AVCodecContext* e = encoder_.get();
  e->width = s.width;
  e->height = s.height;
  e->pix_fmt = pixels;
  e->sample_aspect_ratio = AVRational{1, 1};
  av_reduce(&e->framerate.num, &e->framerate.den, s.rate.num, s.rate.den, INT32_MAX);
  e->time_base = av_inv_q(e->framerate);
  e->thread_count = s.threads;
  if ((output_->oformat->flags & AVFMT_GLOBALHEADER) != 0) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  AVDictionary* options = nullptr;
  const int quality = s.quality >= 0 ? s.quality : format.defaultQuality;
  switch (s.container) {
    case Container::kMp4:
    case Container::kWebm:
      e->color_range = AVCOL_RANGE_MPEG;
      e->color_primaries = AVCOL_PRI_BT709;
      e->color_trc = AVCOL_TRC_BT709;
      e->colorspace = AVCOL_SPC_BT709;
      av_dict_set_int(&options, "crf", quality, 0);
      if (s.container == Container::kMp4) {
        // Stereograms are fine noise that slower presets gain little on, at several
        // times the time.
        av_dict_set(&options, "preset", "veryfast", 0);
      } else {
        e->bit_rate = 0;  // constant quality, no target rate
        av_dict_set(&options, "deadline", "good", 0);
        av_dict_set_int(&options, "cpu-used", 4, 0);
        av_dict_set_int(&options, "row-mt", 1, 0);
      }
      break;
    case Container::kMkv:
      e->level = 3;
      e->gop_size = 1;
      e->slices = SlicesFor(s.width, s.height);
      av_dict_set_int(&options, "slicecrc", 1, 0);
      break;
    case Container::kApng:
    case Container::kGif:
      break;
  }
  const int opened = avcodec_open2(e, codec, &options);
  av_dict_free(&options);
  if (opened < 0) return std::string("the ") + format.encoder + " encoder: " + AvErrorText(opened);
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
        for (int y = 0; y < h; ++y) {
          RowToGrey(source(y), w, greyRow_.data());
          GreyToLimitedLuma(greyRow_.data(), w, data[0] + static_cast<ptrdiff_t>(y) * stride[0]);
        }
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

bool SinkWriter::Failed(int error, std::string* reason) {
  if (io_ && io_->error() < 0) error = io_->error();
  failure_ = AvErrorText(error);
  if (reason != nullptr) *reason = failure_;
  return false;
}

int SinkWriter::WritePacket(AVPacket* packet) {
  if (packet->duration <= 0) packet->duration = 1;  // one frame, for the last one's length
  av_packet_rescale_ts(packet, encoder_->time_base, stream_->time_base);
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
    const int received = avcodec_receive_packet(encoder_.get(), packet_);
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
  int err = av_frame_make_writable(frame_);  // the encoder may still hold the last one
  if (err == 0) err = Fill(pixels);
  if (err < 0) return Failed(err, reason);
  frame_->pts = next_++;
  err = avcodec_send_frame(encoder_.get(), frame_);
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
  int err = avcodec_send_frame(encoder_.get(), nullptr);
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
