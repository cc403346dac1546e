// Finding the video module: beside the installed program (<prefix>/<libdir>/plexidoscope,
// from <prefix>/<bindir>), else where the build left it. Its table is taken once; after a
// failure the next call tries again (the first video may have come while memory was short).
#include <atomic>
#include <mutex>
#include <string>

#include "entry.h"
#include "plx/module.h"
#include "video.h"

namespace video {

const Module* LoadVideoModule(std::string* reason) {
  static std::atomic<const Module*> table{nullptr};
  static std::mutex mutex;
  if (const Module* loaded = table.load(std::memory_order_acquire)) return loaded;
  std::lock_guard<std::mutex> hold(mutex);
  if (const Module* loaded = table.load(std::memory_order_relaxed)) return loaded;

  std::string why;
  void* symbol =
      plx::LoadModuleSymbol({PLX_VIDEO_FROM_BINDIR, PLX_VIDEO_BUILT}, PLX_VIDEO_ENTRY, &why);
  const Module* module = nullptr;
  if (symbol != nullptr) {
    using Entry = decltype(&plx_video_module);
    module = reinterpret_cast<Entry>(symbol)();
    if (module == nullptr) why = "the video module gave no table";
  }
  if (module == nullptr) {
    if (reason != nullptr) *reason = why;
    return nullptr;
  }
  table.store(module, std::memory_order_release);
  return module;
}

}  // namespace video
