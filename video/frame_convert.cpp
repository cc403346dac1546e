#include "frame_convert.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "pixels.h"

namespace video {

namespace {

// The libswscale matrix for a frame's colour space: the one it is tagged with, else what
// players assume (BT.709 for high definition, BT.601 below).
int MatrixOf(const AVFrame* frame) {
  switch (frame->colorspace) {
    case AVCOL_SPC_BT709:
      return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
      return SWS_CS_FCC;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
      return SWS_CS_SMPTE170M;
    case AVCOL_SPC_SMPTE240M:
      return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return SWS_CS_BT2020;
    default:
      return frame->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  }
}

bool FullRange(const AVFrame* frame) {
  switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return frame->color_range == AVCOL_RANGE_JPEG;
  }
}

// A limited-range grey sample (16..235) widened to full range, to the nearest.
uint8_t WidenLimited(uint8_t v) {
  const int wide = ((static_cast<int>(v) - 16) * 255 + 109) / 219;
  return static_cast<uint8_t>(wide < 0 ? 0 : wide > 255 ? 255 : wide);
}

// Planar YUV of 8 bits a sample, one plane a component, as the grey path reads it.
bool PlanarYuv8(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
      return true;
    default:
      return false;
  }
}

// Both colour planes of a planar YUV frame hold the neutral 128 everywhere: a grey picture,
// as depth videos are.
bool NeutralColour(const AVFrame* frame) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  const int w = AV_CEIL_RSHIFT(frame->width, d->log2_chroma_w);
  const int h = AV_CEIL_RSHIFT(frame->height, d->log2_chroma_h);
  for (int plane = 1; plane < 3; ++plane) {
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
      uint8_t other = 0;
      for (int x = 0; x < w; ++x) other |= row[x] ^ 128;
      if (other != 0) return false;
    }
  }
  return true;
}

}  // namespace

FrameConverter::~FrameConverter() {
  sws_freeContext(scaler_);
}

bool FrameConverter::Convert(const AVFrame* decoded, Frame* out, std::string* reason) {
  const int w = decoded->width;
  const int h = decoded->height;
  try {
    out->argb.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  } catch (const std::bad_alloc&) {
    *reason = "not enough memory";
    return false;
  }
  out->width = w;
  out->height = h;

  const auto format = static_cast<AVPixelFormat>(decoded->format);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = decoded->data[0] + static_cast<ptrdiff_t>(y) * decoded->linesize[0];
    uint32_t* dst = out->argb.data() + static_cast<size_t>(y) * w;
    switch (format) {
      case AV_PIX_FMT_GRAY8:
        GreyRowToArgb(row, w, dst);
        if (decoded->color_range == AVCOL_RANGE_MPEG) {
          for (int x = 0; x < w; ++x) {
            const uint8_t v = WidenLimited(static_cast<uint8_t>(dst[x]));
            dst[x] = 0xFF000000u | v * 0x010101u;
          }
        }
        break;
      case AV_PIX_FMT_GRAY16LE:
      case AV_PIX_FMT_GRAY16BE:
        Grey16RowToArgb(row, w, format == AV_PIX_FMT_GRAY16BE, dst);
        break;
      case AV_PIX_FMT_YA8:
        GreyAlphaRowToArgb(row, w, dst);
        break;
      case AV_PIX_FMT_YA16LE:
      case AV_PIX_FMT_YA16BE:
        GreyAlpha16RowToArgb(row, w, format == AV_PIX_FMT_YA16BE, dst);
        break;
      case AV_PIX_FMT_RGB32:  // the pixel 0xAARRGGBB in the machine's byte order
        std::memcpy(dst, row, static_cast<size_t>(w) * 4);
        break;
      case AV_PIX_FMT_0RGB32:
        std::memcpy(dst, row, static_cast<size_t>(w) * 4);
        for (int x = 0; x < w; ++x) dst[x] |= 0xFF000000u;
        break;
      default:
        return PlanarYuv8(format) && NeutralColour(decoded) ? Grey(decoded, out, reason)
                                                            : Scale(decoded, out, reason);
    }
  }
  return true;
}

bool FrameConverter::Scale(const AVFrame* decoded, Frame* out, std::string* reason) {
  const auto format = static_cast<AVPixelFormat>(decoded->format);
  if (scaler_ == nullptr || format != scalerFormat_ || decoded->width != scalerWidth_ ||
      decoded->height != scalerHeight_) {
    sws_freeContext(scaler_);
    scaler_ =
        OpenScaler(format, decoded->width, decoded->height, MatrixOf(decoded), FullRange(decoded));
    if (scaler_ == nullptr) {
      const char* name = av_get_pix_fmt_name(format);
      *reason = std::string("pixels of format ") + (name ? name : "unknown") + " cannot be read";
      return false;
    }
    scalerFormat_ = format;
    scalerWidth_ = decoded->width;
    scalerHeight_ = decoded->height;
  }
  const int done = ScaleInto(scaler_, decoded, out->argb.data());
  if (done < 0) {
    *reason = done == AVERROR(ENOMEM) ? "not enough memory" : "damaged";
    return false;
  }
  return true;
}

int FrameConverter::ScaleInto(SwsContext* scaler, const AVFrame* decoded, uint32_t* argb) {
  // The pixels' own buffer as the scaler's target, so that it writes there (a frame without
  // a buffer it would allocate anew).
  AVFrame* target = av_frame_alloc();
  if (target == nullptr) return AVERROR(ENOMEM);
  const size_t bytes = static_cast<size_t>(decoded->width) * decoded->height * sizeof(uint32_t);
  target->buf[0] = av_buffer_create(
      reinterpret_cast<uint8_t*>(argb), bytes, [](void*, uint8_t*) {}, nullptr, 0);
  target->data[0] = reinterpret_cast<uint8_t*>(argb);
  target->linesize[0] = decoded->width * 4;
  target->width = decoded->width;
  target->height = decoded->height;
  target->format = AV_PIX_FMT_RGB32;
  const int done =
      target->buf[0] != nullptr ? sws_scale_frame(scaler, target, decoded) : AVERROR(ENOMEM);
  av_frame_free(&target);
  return done < 0 ? done : 0;
}

bool FrameConverter::Grey(const AVFrame* decoded, Frame* out, std::string* reason) {
  const auto format = static_cast<AVPixelFormat>(decoded->format);
  const int matrix = MatrixOf(decoded);
  const bool full = FullRange(decoded);
  if (format != greyFormat_ || matrix != greyMatrix_ || full != greyFull_) {
    greyFormat_ = AV_PIX_FMT_NONE;
    const int made = MakeGreyTable(format, matrix, full, &greyTable_);
    if (made < 0) {
      *reason = made == AVERROR(ENOMEM) ? "not enough memory" : "damaged";
      return false;
    }
    greyFormat_ = format;
    greyMatrix_ = matrix;
    greyFull_ = full;
  }
  const int w = decoded->width;
  for (int y = 0; y < decoded->height; ++y) {
    const uint8_t* luma = decoded->data[0] + static_cast<ptrdiff_t>(y) * decoded->linesize[0];
    uint32_t* dst = out->argb.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) dst[x] = greyTable_[luma[x]];
  }
  return true;
}

// With neutral colour and the luma plane at its own size, the scaler's colour is a function
// of the luma alone: the table is what the scaler itself makes of a row of every luma value.
int FrameConverter::MakeGreyTable(AVPixelFormat format, int matrix, bool fullRange,
                                  std::array<uint32_t, 256>* table) {
  constexpr int kWidth = 256, kHeight = 4;  // whole colour samples in every direction
  SwsContext* scaler = OpenScaler(format, kWidth, kHeight, matrix, fullRange);
  AVFrame* ramp = av_frame_alloc();
  std::vector<uint32_t> argb;
  int error = scaler != nullptr && ramp != nullptr ? 0 : AVERROR(ENOMEM);
  if (error == 0) {
    ramp->format = format;
    ramp->width = kWidth;
    ramp->height = kHeight;
    error = av_frame_get_buffer(ramp, 0);
  }
  if (error == 0) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = ramp->data[0] + static_cast<ptrdiff_t>(y) * ramp->linesize[0];
      for (int x = 0; x < kWidth; ++x) row[x] = static_cast<uint8_t>(x);
    }
    for (int plane = 1; plane < 3; ++plane) {
      for (int y = 0; y < AV_CEIL_RSHIFT(kHeight, d->log2_chroma_h); ++y)
        std::memset(ramp->data[plane] + static_cast<ptrdiff_t>(y) * ramp->linesize[plane], 128,
                    AV_CEIL_RSHIFT(kWidth, d->log2_chroma_w));
    }
    try {
      argb.resize(static_cast<size_t>(kWidth) * kHeight);
    } catch (const std::bad_alloc&) {
      error = AVERROR(ENOMEM);
    }
  }
  if (error == 0) error = ScaleInto(scaler, ramp, argb.data());
  if (error == 0) std::copy(argb.begin(), argb.begin() + kWidth, table->begin());
  av_frame_free(&ramp);
  sws_freeContext(scaler);
  return error;
}

SwsContext* FrameConverter::OpenScaler(AVPixelFormat format, int width, int height, int matrix,
                                       bool fullRange) {
  SwsContext* c = sws_alloc_context();
  if (c == nullptr) return nullptr;
  // Rows in slices on several threads: a 1080p frame's conversion alone is slower than
  // drawing its stereogram, and the reader is one thread. The slices split the output only,
  // each reading the whole source, so the pixels are those of one thread.
  const int threads =
      std::max(1, std::min(8, static_cast<int>(std::thread::hardware_concurrency())));
  const bool set =
      av_opt_set_int(c, "srcw", width, 0) >= 0 && av_opt_set_int(c, "srch", height, 0) >= 0 &&
      av_opt_set_int(c, "src_format", format, 0) >= 0 && av_opt_set_int(c, "dstw", width, 0) >= 0 &&
      av_opt_set_int(c, "dsth", height, 0) >= 0 &&
      av_opt_set_int(c, "dst_format", AV_PIX_FMT_RGB32, 0) >= 0 &&
      av_opt_set_int(c, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, 0) >= 0 &&
      av_opt_set_int(c, "threads", threads, 0) >= 0;
  if (!set || sws_init_context(c, nullptr, nullptr) < 0) {
    sws_freeContext(c);
    return nullptr;
  }
  // Without effect (and refused) for RGB sources.
  sws_setColorspaceDetails(c, sws_getCoefficients(matrix), fullRange ? 1 : 0,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  return c;
}

}  // namespace video
