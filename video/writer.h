// The writer of a video file or animated image into a Sink.
#pragma once

#include <memory>
#include <string>

#include "video.h"

namespace video {

// Module::openWriter.
std::unique_ptr<Writer> OpenSinkWriter(const WriterSettings& settings, Sink* sink,
                                       std::string* warning, std::string* reason);

}  // namespace video
