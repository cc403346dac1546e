// The module's table, the one thing it exports.
extern "C" {
#include <libavutil/log.h>
}

#include "damage_log.h"
#include "entry.h"
#include "probe.h"
#include "reader.h"
#include "writer.h"

extern "C" __attribute__((visibility("default"))) const video::Module* plx_video_module() {
  // FFmpeg's own messages (a damaged frame's details, the encoders' statistics) would
  // run into the renderer's output; what a caller needs comes back as the reasons.
  av_log_set_level(AV_LOG_QUIET);
  video::InstallDamageLog();
  static const video::Module table = {video::OpenFileReader, video::OpenSinkWriter,
                                      video::ProbeFile};
  return &table;
}
