// What a mesh must be for its depth to be drawn: every vertex a finite point, every
// triangle's corners vertices of the mesh, and no triangle without area.
#pragma once

#include <string>

#include "scene.h"

namespace scene {

// False with *reason ("vertex N is not finite", "triangle N: index out of range",
// "triangle N is degenerate"), N counted from 1, for the first fault: indices first, then
// vertices, then areas.
bool CheckMesh(const Mesh& mesh, std::string* reason);

}  // namespace scene
