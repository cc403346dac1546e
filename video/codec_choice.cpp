// Each container has one codec:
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
// Colour video is BT.709 in limited range and tagged so.
#include "codec_choice.h"

extern "C" {
#include <libavutil/dict.h>
}

#include "av_errors.h"

namespace video {

namespace {

// FFV1's slices: more for larger pictures, so that more threads share a frame. Counts
// that FFV1's grid of slices can make.
int SlicesFor(int width, int height) {
  const int64_t area = static_cast<int64_t>(width) * height;
  return area >= 1920 * 1080 ? 24 : area >= 640 * 480 ? 12 : 4;
}

}  // namespace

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

EncoderPtr OpenEncoder(const WriterSettings& s, bool globalHeader, int threads, std::string* reason,
                       int* error) {
  *error = 0;
  const Format format = FormatOf(s.container);
  const AVCodec* codec = avcodec_find_encoder_by_name(format.encoder);
  if (codec == nullptr) {
    *reason = std::string("the ") + format.encoder + " encoder that " + format.name +
              " needs is not in this FFmpeg";
    *error = AVERROR_ENCODER_NOT_FOUND;
    return nullptr;
  }
  EncoderPtr encoder(avcodec_alloc_context3(codec));
  if (!encoder) {
    *reason = "not enough memory";
    *error = AVERROR(ENOMEM);
    return nullptr;
  }
  AVCodecContext* e = encoder.get();
  e->width = s.width;
  e->height = s.height;
  e->pix_fmt = PixelFormatOf(s);
  e->sample_aspect_ratio = AVRational{1, 1};
  av_reduce(&e->framerate.num, &e->framerate.den, s.rate.num, s.rate.den, INT32_MAX);
  e->time_base = av_inv_q(e->framerate);
  e->thread_count = threads;
  if (globalHeader) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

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
  if (opened < 0) {
    *reason = std::string("the ") + format.encoder + " encoder: " + AvErrorText(opened);
    *error = opened;
    return nullptr;
  }
  return encoder;
}

}  // namespace video
