#include "frame_convert.h"

#include <cstring>
#include <new>

extern "C" {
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
        return Scale(decoded, out, reason);
    }
  }
  return true;
}

bool FrameConverter::Scale(const AVFrame* decoded, Frame* out, std::string* reason) {
  const auto format = static_cast<AVPixelFormat>(decoded->format);
  scaler_ = sws_getCachedContext(scaler_, decoded->width, decoded->height, format, decoded->width,
                                 decoded->height, AV_PIX_FMT_RGB32,
                                 SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                 nullptr, nullptr);
  if (scaler_ == nullptr) {
    const char* name = av_get_pix_fmt_name(format);
    *reason = std::string("pixels of format ") + (name ? name : "unknown") + " cannot be read";
    return false;
  }
  // Without effect (and refused) for RGB sources.
  sws_setColorspaceDetails(scaler_, sws_getCoefficients(MatrixOf(decoded)),
                           FullRange(decoded) ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                           1 << 16, 1 << 16);
  uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(out->argb.data()), nullptr, nullptr, nullptr};
  int strides[4] = {decoded->width * 4, 0, 0, 0};
  const int rows =
      sws_scale(scaler_, decoded->data, decoded->linesize, 0, decoded->height, planes, strides);
  if (rows != decoded->height) {
    *reason = rows < 0 && rows == AVERROR(ENOMEM) ? "not enough memory" : "damaged";
    return false;
  }
  return true;
}

}  // namespace video
