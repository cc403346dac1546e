// What libavformat reads of a file, for checking what the writer made.
#include "probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "av_errors.h"
#include "local_input.h"

namespace video {

namespace {

// Takes what the container declares and reads through the packets only when it gives no frame
// count. Results gather in locals and are handed over at the very end, so a failure leaves *info
// and *codecs untouched. Both may be null, but `reason` must not be.
bool Probe(const std::string& path, VideoInfo* info, std::vector<std::string>* codecs,
           std::string* reason) {
  InputPtr input = OpenLocalInput(path, reason);
  if (!input) return false;
  const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0) {
    *reason = stream == AVERROR(ENOMEM) ? "not enough memory" : "not a video";
    return false;
  }
  const AVStream* st = input->streams[stream];
  VideoInfo found;
  found.width = st->codecpar->width;
  found.height = st->codecpar->height;
  // An average rate that is unset falls back on r_frame_rate; if that is not positive either,
  // found.rate keeps its initial value.
  const AVRational rate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0
                              ? st->avg_frame_rate
                              : st->r_frame_rate;
  if (rate.num > 0 && rate.den > 0) found.rate = Rate{rate.num, rate.den};
  std::vector<std::string> names;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* parameters = input->streams[i]->codecpar;
    names.push_back(avcodec_get_name(parameters->codec_id));
    if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) found.hasAudio = true;
  }
  found.frames = st->nb_frames;
  if (found.frames <= 0) {
    // Not declared: the video stream's packets, counted.
    for (unsigned i = 0; i < input->nb_streams; ++i) {
      if (static_cast<int>(i) != stream) input->streams[i]->discard = AVDISCARD_ALL;
    }
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) {
      *reason = "not enough memory";
      return false;
    }
    // Nothing is decoded: the count is of packets, taken as one a frame. The stream index is still
    // checked, as discarding is a request to the demuxer.
    int64_t count = 0;
    int read;
    while ((read = av_read_frame(input.get(), packet)) >= 0) {
      if (packet->stream_index == stream) ++count;
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // Only a clean end of file makes the count valid; a read that fails midway fails the probe
    // rather than giving a partial number.
    if (read != AVERROR_EOF) {
      *reason = read == AVERROR(ENOMEM) ? "not enough memory" : "damaged";
      return false;
    }
    found.frames = count;
  }
  if (info != nullptr) *info = found;
  if (codecs != nullptr) *codecs = std::move(names);
  return true;
}

}  // namespace

bool ProbeFile(const std::string& path, VideoInfo* info, std::vector<std::string>* codecs,
               std::string* reason) {
  // Probe writes its reason without a check, so it gets a local one here and the caller's may be
  // null.
  std::string why;
  const bool probed = Probe(path, info, codecs, &why);
  if (!probed && reason != nullptr) *reason = why;
  return probed;
}

}  // namespace video
