// The reader of a local video file: its best video stream decoded frame by frame.
#pragma once

#include <memory>
#include <string>

#include "video.h"

namespace video {

// Module::openReader.
std::unique_ptr<Reader> OpenFileReader(const std::string& path, std::string* reason);

}  // namespace video
