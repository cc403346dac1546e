// The scene functions as the program sees them: each call forwarded to the module, found
// beside the installed program (<prefix>/<libdir>/plexidoscope, from <prefix>/<bindir>),
// else where the build left it.
#include <new>
#include <string>

#include "entry.h"
#include "plx/module.h"
#include "scene.h"

namespace scene {

namespace {

// The module's table, or null with *reason (the dynamic loader's text for each place).
const ModuleTable* Module(std::string* reason) {
  std::string why;
  const ModuleTable* table = plx::LoadModuleTable<ModuleTable>(
      {PLX_SCENE_FROM_BINDIR, PLX_SCENE_BUILT}, PLX_SCENE_ENTRY, &why);
  if (table == nullptr) *reason = "the scene module cannot be loaded: " + why;
  return table;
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
