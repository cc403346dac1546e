// The module's table, the one thing it exports.
#include "entry.h"

extern "C" __attribute__((visibility("default"))) const scene::ModuleTable* plx_scene_module() {
  static const scene::ModuleTable table = {scene::ImportModel, scene::DrawModelDepth,
                                           scene::DrawTextDepth};
  return &table;
}
