// Module::probe.
#pragma once

#include <string>
#include <vector>

#include "video.h"

namespace video {

// True on success; `info`, `codecs` and `reason` may each be null.
bool ProbeFile(const std::string& path, VideoInfo* info, std::vector<std::string>* codecs,
               std::string* reason);

}  // namespace video
