/*
 * Remuxes one input's audio into an output in step with times the caller gives. Open settles the
 * streams and the time shift, then WriteBefore pulls packets through ReadNext and hands them to
 * the muxer. A packet read too early stays in held_, marked by heldReady_, until a later call's
 * time passes it or a null time drains the rest.
 */
#include "audio_copy.h"

#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "av_errors.h"

namespace video {

AudioCopy::~AudioCopy() {
  av_packet_free(&held_);
}

std::unique_ptr<AudioCopy> AudioCopy::Open(const std::string& path, AVFormatContext* output,
                                           const char* containerName, bool takesAudio,
                                           std::string* warning, std::string* reason) {
  std::string why;
  InputPtr input = OpenLocalInput(path, &why);
  if (!input) {
    *reason = "audio from " + path + ": " + why;
    return nullptr;
  }
  const int from = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (from < 0) {
    if (from == AVERROR(ENOMEM)) {
      *reason = AvErrorText(from);
    } else {
      *warning = "audio left out: " + path + " has no audio";
    }
    return nullptr;
  }
  AVStream* source = input->streams[from];
  const AVCodecID codec = source->codecpar->codec_id;
  // Only a definite 1 counts: 0 or a negative "unknown" answer leaves the audio out.
  const bool takes =
      takesAudio && avformat_query_codec(output->oformat, codec, FF_COMPLIANCE_NORMAL) == 1;
  if (!takes) {
    *warning = std::string("audio left out: ") + containerName + " does not take " +
               avcodec_get_name(codec);
    return nullptr;
  }

  std::unique_ptr<AudioCopy> copy(new (std::nothrow) AudioCopy);
  AVStream* to = copy ? avformat_new_stream(output, nullptr) : nullptr;
  if (copy) copy->held_ = av_packet_alloc();
  // A failed allocation of copy leaves `to` null, so the first test stops before copy is
  // dereferenced.
  if (to == nullptr || copy->held_ == nullptr ||
      avcodec_parameters_copy(to->codecpar, source->codecpar) < 0) {
    *reason = "not enough memory";
    return nullptr;
  }
  to->codecpar->codec_tag = 0;  // the output's own tag for the codec
  to->time_base = source->time_base;
  // The demuxer may drop the other streams' packets early; ReadNext still checks each packet's
  // index.
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    if (static_cast<int>(i) != from) input->streams[i]->discard = AVDISCARD_ALL;
  }
  copy->output_ = output;
  copy->from_ = from;
  copy->to_ = to;
  copy->base_ = source->time_base;
  // The input's times start at its start, the output's at 0, as the video frames' do.
  if (input->start_time != AV_NOPTS_VALUE)
    copy->shift_ = av_rescale_q(input->start_time, AV_TIME_BASE_Q, source->time_base);
  copy->input_ = std::move(input);
  return copy;
}

int AudioCopy::ReadNext() {
  while (!heldReady_ && !ended_) {
    const int read = av_read_frame(input_.get(), held_);
    if (read == AVERROR_EOF) {
      ended_ = true;
      break;
    }
    // A damaged source ends the audio where the damage begins; the video is still made.
    if (read < 0) {
      // ended_ stays false here, so running out of memory reaches the caller as an error, not as
      // the audio's end.
      if (read == AVERROR(ENOMEM)) return read;
      ended_ = true;
      break;
    }
    if (held_->stream_index != from_) {
      av_packet_unref(held_);
      continue;
    }
    if (held_->dts == AV_NOPTS_VALUE) held_->dts = held_->pts;
    if (held_->dts == AV_NOPTS_VALUE) {
      // lastTime_ is already shifted, so shift_ must not be subtracted again.
      held_->dts = lastTime_;  // then the packet follows the last one
    } else {
      // With a 1/48000 base and an input starting at 0.5 s, shift_ is 24000 and a dts of 25024
      // becomes 1024.
      held_->dts -= shift_;
    }
    if (held_->pts != AV_NOPTS_VALUE) held_->pts -= shift_;
    lastTime_ = held_->dts + (held_->duration > 0 ? held_->duration : 0);
    heldReady_ = true;
  }
  return 0;
}

int AudioCopy::WriteBefore(const int64_t* time, AVRational base) {
  for (;;) {
    const int read = ReadNext();
    if (read < 0) return read;
    if (!heldReady_) return 0;
    // Compares across the two time bases without rounding; a packet exactly at `time` waits.
    if (time != nullptr && av_compare_ts(held_->dts, base_, *time, base) >= 0) return 0;
    held_->stream_index = to_->index;
    // Uses the stream's current time base, since writing the header may change the one Open set.
    av_packet_rescale_ts(held_, base_, to_->time_base);
    held_->pos = -1;
    // Cleared before the write, which empties held_ even when it fails.
    heldReady_ = false;
    const int written = av_interleaved_write_frame(output_, held_);  // takes the packet's data
    if (written < 0) return written;
  }
}

}  // namespace video
