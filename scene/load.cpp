// The scene functions as the program sees them: each call forwarded to the module, found
// beside the installed program (<prefix>/<libdir>/plexidoscope, from <prefix>/<bindir>),
// else where the build left it. Its table is taken once; after a failure the next call
// tries again (the first model may have come while memory was short).
#include <atomic>
#include <mutex>
#include <new>
#include <string>

#include "entry.h"
#include "plx/module.h"
#include "scene.h"

namespace scene {

namespace {

// The module's table, or null with *reason (the dynamic loader's text for each place).
const ModuleTable* Module(std::string* reason) {
  static std::atomic<const ModuleTable*> table{nullptr};
  static std::mutex mutex;
  if (const ModuleTable* loaded = table.load(std::memory_order_acquire)) return loaded;
  std::lock_guard<std::mutex> hold(mutex);
  if (const ModuleTable* loaded = table.load(std::memory_order_relaxed)) return loaded;

  std::string why;
  void* symbol =
      plx::LoadModuleSymbol({PLX_SCENE_FROM_BINDIR, PLX_SCENE_BUILT}, PLX_SCENE_ENTRY, &why);
  const ModuleTable* module = nullptr;
  if (symbol != nullptr) {
    using Entry = decltype(&plx_scene_module);
    module = reinterpret_cast<Entry>(symbol)();
    if (module == nullptr) why = "it gave no table";
  }
  if (module == nullptr) {
    *reason = "the scene module cannot be loaded: " + why;
    return nullptr;
  }
  table.store(module, std::memory_order_release);
  return module;
}

}  // namespace

bool ImportModel(const std::string& path, Mesh* mesh, std::string* reason) {
  std::string why;
  const ModuleTable* module = Module(&why);
  if (module == nullptr) {
    if (reason != nullptr) *reason = why;
    return false;
  }
  return module->importModel(path, mesh, reason);
}

void DrawModelDepth(const Mesh& mesh, const ModelView& view, Depth16* out) {
  std::string why;
  const ModuleTable* module = Module(&why);
  // Only a mesh made without ImportModel gets here without the module: what the drawing
  // cannot have is the memory to load it, the one failure its callers expect.
  if (module == nullptr) throw std::bad_alloc();
  module->drawModelDepth(mesh, view, out);
}

bool DrawTextDepth(const TextSetting& setting, Depth16* out, std::string* reason) {
  std::string why;
  const ModuleTable* module = Module(&why);
  if (module == nullptr) {
    if (reason != nullptr) *reason = why;
    return false;
  }
  return module->drawTextDepth(setting, out, reason);
}

}  // namespace scene
