// How the model drawing lists its triangles, shared with its memory budget.
#pragma once

namespace scene {

// A triangle over more bands of rows than this goes into a chunk's list of wide triangles,
// which every band goes through: so each triangle is listed at most this many times.
constexpr int kMostBands = 4;

}  // namespace scene
