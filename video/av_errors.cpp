#include "av_errors.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace video {

bool IsSystemError(int error) {
  // FFmpeg's own codes are negated four-character tags, far below any errno value.
  return error < 0 && error > -4096;
}

std::string AvErrorText(int error) {
  if (error == AVERROR(ENOMEM)) return "not enough memory";
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);  // strerror_r's text for errno values
  return text;
}

}  // namespace video
