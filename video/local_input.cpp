#include "local_input.h"

#include "av_errors.h"

namespace video {

InputPtr OpenLocalInput(const std::string& path, std::string* reason, void* opaque) {
  AVFormatContext* context = avformat_alloc_context();
  if (context == nullptr) {
    *reason = "not enough memory";
    return nullptr;
  }
  context->opaque = opaque;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const std::string url = "file:" + path;
  const int opened = avformat_open_input(&context, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) {
    *reason = IsSystemError(opened) ? AvErrorText(opened) : "not a video";
    return nullptr;
  }
  InputPtr input(context);
  // A failure here leaves the parameters the header gave; a stream without them is
  // refused by whoever looks for it.
  const int found = avformat_find_stream_info(context, nullptr);
  if (found == AVERROR(ENOMEM)) {
    *reason = AvErrorText(found);
    return nullptr;
  }
  return input;
}

}  // namespace video
