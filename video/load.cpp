// Finding the video module: beside the installed program (<prefix>/<libdir>/plexidoscope,
// from <prefix>/<bindir>), else where the build left it.
#include <string>

#include "entry.h"
#include "plx/module.h"
#include "video.h"

namespace video {

const Module* LoadVideoModule(std::string* reason) {
  return plx::LoadModuleTable<Module>({PLX_VIDEO_FROM_BINDIR, PLX_VIDEO_BUILT}, PLX_VIDEO_ENTRY,
                                      reason);
}

}  // namespace video
