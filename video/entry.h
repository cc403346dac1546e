// The module's one entry point, looked up by this name: both sides are built together, so
// the table carries no versioning of its own.
#pragma once

#include "video.h"

#define PLX_VIDEO_ENTRY "plx_video_module"
extern "C" const video::Module* plx_video_module();
