// Opening a local file for demuxing, whatever its name looks like.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace video {

struct InputCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;

// Opens the file at `path` (bytes as given) and reads its streams' parameters. The name is
// only ever a file's: it is given to FFmpeg as "file:<path>" with the file protocol as the
// only one allowed, also for whatever the file itself names (a playlist's entries), so
// "http://x" or "concat:a|b" is a file of that name. Null with *reason: strerror's text
// when the file cannot be opened or read, "not a video" when FFmpeg cannot read it.
// `opaque` becomes the context's own (see DamageWatch).
InputPtr OpenLocalInput(const std::string& path, std::string* reason, void* opaque = nullptr);

}  // namespace video
