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
  std::vector<float> positions;   // x, y, z of each vertex
  std::vector<uint32_t> indices;  // three a triangle
  size_t triangles() const { return indices.size() / 3; }
  uint64_t Bytes() const;  // the memory it holds
};

// Reads a model file: every triangle of every mesh, each instance of a mesh with its
// node's transform; points and lines are left out. False with *reason: the library's own
// message for a file it cannot read, "no triangles", "vertex N is not finite", "triangle N
// is degenerate" (two of its corners at one place, or all three on one line), "triangle N:
// index out of range", "more than 4294967295 vertices". N counts from 1 in the order of the
// scene's meshes. Memory running out throws std::bad_alloc.
bool ImportModel(const std::string& path, Mesh* mesh, std::string* reason);

// An upper bound on the memory ImportModel takes for a file of `fileBytes` bytes, the mesh
// it makes included, measured for OBJ, STL and PLY files made to take the most a byte
// (polygons of hundreds of corners, faces of one-byte indices or of none): 80 times the
// file and 32 MiB; for an STL file (its name ends in .stl and `head`, its first bytes, are
// those of a binary or a text STL file) 6 times. A glTF file whose meshes share one
// buffer's data (or a scene that places a mesh many times) may take more.
uint64_t ImportBytesBound(uint64_t fileBytes, const std::string& name = std::string(),
                          const std::string& head = std::string());

// The camera looks along -Z with +Y up at azimuth 0 and elevation 0, and turns about the
// scene's centre: azimuth 90 looks from +X, elevation 90 from +Y (from above), and a roll
// turns the picture counter-clockwise.
struct Camera {
  double azimuth = 0;    // degrees about the vertical axis
  double elevation = 0;  // degrees about the horizontal axis, -90..90
  double roll = 0;       // degrees about the line of sight
  double fov = 0;        // degrees of the vertical field of view, 1..120; 0: orthographic
  double zoom = 1;       // > 1 nearer: the picture magnified about its centre, 0.01..100
};

struct ModelView {
  int width = 1280;
  int height = 720;
  Camera camera;
  int floor = 64;  // the 8-bit depth of the farthest point of the scene's bounds
  int threads = 1;
  // Fits the view and the depth range not to this azimuth's bounds but to those of every
  // azimuth (the cylinder the scene sweeps turning about the vertical axis through its
  // centre), so that the frames of a turning scene, which differ only in the azimuth, share
  // one scale and one depth range: the bounds' nearest point is 65535 then, not the
  // nearest point this frame shows.
  bool fitAllTurns = false;
};

// Draws the mesh's depth: the camera looks along -Z (turned by the camera's angles), fitted
// to the scene's bounds with a margin of 5 % of each side (orthographic: the bounds of the
// scene's points seen from the camera; perspective: the sphere about the centre of the
// scene's box that holds every point, seen by the camera from where it fills 90 % of the
// narrower field of view); the nearest visible point is 65535, the farthest point of the
// bounds floor * 257, the background 0, the depth linear in nearness (orthographic) or in
// 1 / distance (perspective). A pixel shows the nearest triangle that covers its centre;
// triangles that share an edge cover each pixel along it once. Angles and sizes outside
// their ranges are taken at the nearest end. Never fails but for memory (bad_alloc), which is
// also what a mesh made without ImportModel meets when the scene module cannot be loaded.
void DrawModelDepth(const Mesh& mesh, const ModelView& view, Depth16* out);

// The most DrawModelDepth holds besides the mesh and *out (its z-buffer and its lists of
// triangles by band of rows).
uint64_t ModelDrawBytes(const Mesh& mesh, const ModelView& view);

struct TextSetting {
  std::string text;  // UTF-8; "\n" (the two characters or a line end) starts a new line
  std::string font;  // a fontconfig pattern ("DejaVu Sans:bold"); empty: a sans-serif bold
  int width = 1280;
  int height = 720;
  int plateau = 200;  // the 8-bit depth of the glyphs (--height)
  int bevel = 4;      // pixels over which a glyph's edge falls to the background
  int threads = 1;
};

// Sets the text to fill the picture with a margin of 5 % of each side (the bevel within it),
// each line centred: the glyphs' advances and kerning as FreeType gives them, unhinted.
// The plateau (plateau * 257) is every pixel that FreeType's rendering of the glyphs covers
// by half or more; around it the depth falls linearly to 0 over `bevel` pixels of distance
// from the outline, the background 0. Without a font pattern the sans-serif bold is one
// that has every character of the text when fontconfig knows one. False with *reason: "no
// font matches '...'", "the font has no character U+XXXX (c)", "not UTF-8 text", "no
// character to show" (blanks only), or FreeType's failure to read the font.
bool DrawTextDepth(const TextSetting& setting, Depth16* out, std::string* reason);

// The most DrawTextDepth holds besides *out.
uint64_t TextDrawBytes(const TextSetting& setting);

}  // namespace scene
