// The texts of FFmpeg's error codes, in the words the module's callers use.
#pragma once

#include <string>

namespace video {

// True when `error` is an errno value in FFmpeg's form (AVERROR(e)), not one of FFmpeg's
// own codes.
bool IsSystemError(int error);

// "not enough memory" for ENOMEM, strerror's text for another errno value ("No space left
// on device"), FFmpeg's own text for its own codes.
std::string AvErrorText(int error);

}  // namespace video
