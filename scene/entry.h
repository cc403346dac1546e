// The scene module's table and its one entry point, looked up by this name: the module and
// its loader are built together, so the table carries no versioning of its own.
#pragma once

#include <string>

#include "scene.h"

namespace scene {

// The module's own ImportModel, DrawModelDepth and DrawTextDepth, as scene.h describes them.
struct ModuleTable {
  bool (*importModel)(const std::string& path, Mesh* mesh, std::string* reason);
  void (*drawModelDepth)(const Mesh& mesh, const ModelView& view, Depth16* out);
  bool (*drawTextDepth)(const TextSetting& setting, Depth16* out, std::string* reason);
};

}  // namespace scene

#define PLX_SCENE_ENTRY "plx_scene_module"
extern "C" const scene::ModuleTable* plx_scene_module();
