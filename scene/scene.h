// Depth maps drawn from what people have: 3D models (read by the Open Asset Import Library,
// drawn by a z-buffer rasterizer of our own) and text (set with FreeType, the font found by
// fontconfig). Plain C++ types only, so that nothing above this folder sees a library's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scene {

// A depth map with 16 bits a pixel, so that nothing of the rasterizer's precision is lost:
// 0 the background, 65535 the nearest point; row 0 at the top. The 8-bit depth the
// stereogram uses is each value narrowed by the 16-bit PNG's rule, (v * 255 + 32767) / 65535.
struct Depth16 {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> values;
};

// Every triangle of a scene, with the node transforms applied: three vertices a triangle.
struct Mesh {
  std::vector<float> positions;  // x, y, z of each vertex
  std::vector<uint32_t> indices;  // three a triangle
  size_t triangles() const { return indices.size() / 3; }
  uint64_t Bytes() const;  // the memory it holds
};

// Reads a model file. False with *reason: the library's own message for a file it cannot
// read, "no triangles", "vertex N is not finite", "triangle N is degenerate", "triangle N:
// index out of range".
bool ImportModel(const std::string& path, Mesh* mesh, std::string* reason);

// An upper bound on the memory ImportModel takes for a file of `fileBytes` bytes.
uint64_t ImportBytesBound(uint64_t fileBytes);

struct Camera {
  double azimuth = 0;    // degrees about the vertical axis
  double elevation = 0;  // degrees about the horizontal axis
  double roll = 0;       // degrees about the line of sight
  double fov = 0;        // degrees of the vertical field of view; 0: orthographic
  double zoom = 1;       // > 1 nearer
};

struct ModelView {
  int width = 1280;
  int height = 720;
  Camera camera;
  int floor = 64;  // the 8-bit depth of the farthest point of the scene's bounds
  int threads = 1;
};

// Draws the mesh's depth: the camera looks along -Z (turned by the camera's angles), fitted
// to the scene's bounds with a margin of 5 %; the nearest visible point is 65535, the
// farthest point of the bounds floor * 257, the background 0, the depth linear in nearness
// (orthographic) or in 1 / distance (perspective). Never fails but for memory (bad_alloc).
void DrawModelDepth(const Mesh& mesh, const ModelView& view, Depth16* out);

struct TextSetting {
  std::string text;  // UTF-8; "\n" (the two characters or a line end) starts a new line
  std::string font;  // a fontconfig pattern ("DejaVu Sans:bold"); empty: a sans-serif bold
  int width = 1280;
  int height = 720;
  int plateau = 200;  // the 8-bit depth of the glyphs (--height)
  int bevel = 4;      // pixels over which a glyph's edge falls to the background
};

// Sets the text to fill the picture with a margin: the glyphs a plateau over a background
// of 0, their edges bevelled by the distance to the outline. False with *reason: "no font
// matches ...", "the font has no character U+XXXX (c)".
bool DrawTextDepth(const TextSetting& setting, Depth16* out, std::string* reason);

}  // namespace scene
