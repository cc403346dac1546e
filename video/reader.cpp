// Demuxing and decoding on threads, with every sign of damage taken as damage: a read
// error, a packet the demuxer marks corrupt, a decoder error, a frame the decoder marks as
// concealed or corrupt, an error the demuxer or decoder only logs (DamageWatch), and fewer
// packets than the container declares (a file cut short).
#include "reader.h"

#include <cerrno>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "av_errors.h"
#include "damage_log.h"
#include "frame_convert.h"
#include "local_input.h"

namespace video {

namespace {

struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

bool Valid(AVRational r) {
  return r.num > 0 && r.den > 0;
}

// The text for a failure while demuxing or decoding.
std::string FailureText(int error) {
  return error == AVERROR(ENOMEM) ? "not enough memory" : "damaged";
}

class FileReader : public Reader {
 public:
  // Null with *reason.
  static std::unique_ptr<Reader> Open(const std::string& path, std::string* reason);

  const VideoInfo& info() const override { return info_; }
  Result Next(Frame* frame, std::string* reason) override;

 private:
  // Decodes until a frame is in frame_ (kFrame), the stream ends (kEnd) or fails (kFailed
  // with failure_ set).
  Result Decode();
  Result Fail(std::string why) {
    failure_ = std::move(why);
    return kFailed;
  }

  DamageWatch watch_;  // outlives the contexts it watches
  InputPtr input_;
  std::unique_ptr<AVCodecContext, CodecFree> decoder_;
  std::unique_ptr<AVFrame, FrameFree> frame_;
  std::unique_ptr<AVPacket, PacketFree> packet_;
  FrameConverter converter_;
  int stream_ = -1;
  int64_t packets_ = 0;  // of the video stream, read so far
  bool flushed_ = false;
  // The first frame, decoded at open so that the info tells its true size.
  Result pending_ = kEnd;
  bool has_pending_ = false;
  bool done_ = false;
  std::string failure_;
  VideoInfo info_;
};

std::unique_ptr<Reader> FileReader::Open(const std::string& path, std::string* reason) {
  std::unique_ptr<FileReader> reader(new (std::nothrow) FileReader);
  if (!reader) {
    *reason = "not enough memory";
    return nullptr;
  }
  reader->input_ = OpenLocalInput(path, reason, reader->watch_.tag());
  if (!reader->input_) return nullptr;
  AVFormatContext* input = reader->input_.get();

  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream < 0 || codec == nullptr) {
    *reason = stream == AVERROR(ENOMEM) ? "not enough memory" : "not a video";
    return nullptr;
  }
  reader->stream_ = stream;
  AVStream* st = input->streams[stream];
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    if (static_cast<int>(i) != stream) input->streams[i]->discard = AVDISCARD_ALL;
    if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
      reader->info_.hasAudio = true;
  }

  reader->decoder_.reset(avcodec_alloc_context3(codec));
  reader->frame_.reset(av_frame_alloc());
  reader->packet_.reset(av_packet_alloc());
  if (!reader->decoder_ || !reader->frame_ || !reader->packet_) {
    *reason = "not enough memory";
    return nullptr;
  }
  AVCodecContext* decoder = reader->decoder_.get();
  if (avcodec_parameters_to_context(decoder, st->codecpar) < 0) {
    *reason = "not enough memory";
    return nullptr;
  }
  decoder->pkt_timebase = st->time_base;
  decoder->opaque = reader->watch_.tag();
  decoder->thread_count = 0;  // as many as the machine has
  decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  decoder->err_recognition |= AV_EF_CRCCHECK;
  const int opened = avcodec_open2(decoder, codec, nullptr);
  if (opened < 0) {
    *reason = opened == AVERROR(ENOMEM) ? "not enough memory" : "not a video";
    return nullptr;
  }

  VideoInfo& info = reader->info_;
  info.width = st->codecpar->width;
  info.height = st->codecpar->height;
  AVRational rate = Valid(st->avg_frame_rate) ? st->avg_frame_rate : st->r_frame_rate;
  if (Valid(rate)) info.rate = Rate{rate.num, rate.den};
  info.frames = st->nb_frames > 0 ? st->nb_frames : -1;

  reader->pending_ = reader->Decode();
  reader->has_pending_ = true;
  if (reader->pending_ == kFrame) {
    info.width = reader->frame_->width;
    info.height = reader->frame_->height;
  }
  return reader;
}

Reader::Result FileReader::Decode() {
  AVFormatContext* input = input_.get();
  AVCodecContext* decoder = decoder_.get();
  AVFrame* frame = frame_.get();
  AVPacket* packet = packet_.get();
  for (;;) {
    const int received = avcodec_receive_frame(decoder, frame);
    if (watch_.damaged()) {
      av_frame_unref(frame);
      return Fail("damaged");
    }
    if (received == 0) {
      if ((frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame->decode_error_flags != 0) {
        av_frame_unref(frame);
        return Fail("damaged");
      }
      return kFrame;
    }
    if (received == AVERROR_EOF) {
      // A file cut short still ends cleanly for most demuxers; what it lost shows as
      // packets missing from the count its index declares.
      if (info_.frames > 0 && packets_ < info_.frames) return Fail("damaged");
      if (input->pb != nullptr && input->pb->error < 0 && input->pb->error != AVERROR_EOF)
        return Fail(FailureText(input->pb->error));
      return kEnd;
    }
    if (received != AVERROR(EAGAIN)) return Fail(FailureText(received));

    // The decoder wants input.
    if (flushed_) return Fail("damaged");
    const int read = av_read_frame(input, packet);
    if (read == AVERROR_EOF) {
      flushed_ = true;
      const int sent = avcodec_send_packet(decoder, nullptr);
      if (sent < 0 && sent != AVERROR_EOF) return Fail(FailureText(sent));
      continue;
    }
    if (read < 0) return Fail(FailureText(read));
    if (packet->stream_index != stream_) {
      av_packet_unref(packet);
      continue;
    }
    ++packets_;
    const bool corrupt = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
    const int sent = corrupt ? AVERROR_INVALIDDATA : avcodec_send_packet(decoder, packet);
    av_packet_unref(packet);
    if (sent < 0) return Fail(FailureText(sent));
  }
}

Reader::Result FileReader::Next(Frame* frame, std::string* reason) {
  Result result;
  if (has_pending_) {
    has_pending_ = false;
    result = pending_;
  } else if (done_) {
    result = failure_.empty() ? kEnd : kFailed;
  } else {
    result = Decode();
  }
  if (result == kFrame) {
    const AVFrame* decoded = frame_.get();
    if (decoded->width != info_.width || decoded->height != info_.height) {
      result = Fail("frame size changed");
    } else {
      std::string why;
      const bool converted = converter_.Convert(decoded, frame, &why);
      if (!converted) result = Fail(why);
    }
    av_frame_unref(frame_.get());
  }
  if (result != kFrame) {
    done_ = true;
    if (result == kFailed && reason != nullptr) *reason = failure_;
  }
  return result;
}

}  // namespace

std::unique_ptr<Reader> OpenFileReader(const std::string& path, std::string* reason) {
  std::string why;
  std::unique_ptr<Reader> reader = FileReader::Open(path, &why);
  if (!reader && reason != nullptr) *reason = why;
  return reader;
}

}  // namespace video
