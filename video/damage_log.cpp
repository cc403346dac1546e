#include "damage_log.h"

#include <cstdarg>
#include <mutex>
#include <unordered_set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace video {

namespace {

// The watches alive: an `opaque` is taken for a watch only when it is one of these, since
// other users of FFmpeg in the process may set it to anything.
std::mutex& WatchesMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::unordered_set<void*>& Watches() {
  static auto* watches = new std::unordered_set<void*>;
  return *watches;
}

void* OpaqueOf(void* context) {
  const AVClass* type = *static_cast<const AVClass**>(context);
  if (type == avcodec_get_class()) return static_cast<AVCodecContext*>(context)->opaque;
  if (type == avformat_get_class()) return static_cast<AVFormatContext*>(context)->opaque;
  return nullptr;
}

void Log(void* context, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_ERROR || context == nullptr) return;
  if (void* tag = OpaqueOf(context)) DamageWatch::MarkIfWatched(tag);
}

}  // namespace

void DamageWatch::MarkIfWatched(void* tag) {
  std::lock_guard<std::mutex> hold(WatchesMutex());
  if (Watches().count(tag) != 0)
    static_cast<DamageWatch*>(tag)->damaged_.store(true, std::memory_order_release);
}

DamageWatch::DamageWatch() {
  std::lock_guard<std::mutex> hold(WatchesMutex());
  Watches().insert(this);
}

DamageWatch::~DamageWatch() {
  std::lock_guard<std::mutex> hold(WatchesMutex());
  Watches().erase(this);
}

void InstallDamageLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(Log); });
}

}  // namespace video
