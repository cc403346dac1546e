// The memory each call may take, worked out beside the program rather than in the module:
// the program asks before it imports or draws anything, and the answer needs no library.
#include <algorithm>
#include <cstdint>
#include <string>

#include "draw_bands.h"
#include "scene.h"

namespace scene {

namespace {

// Whether the library's STL reader will read the file: by its name, as the library chooses,
// and by its bytes: a binary file is exactly 84 bytes and 50 a triangle its header counts,
// a text one starts with "solid".
bool IsStl(uint64_t fileBytes, const std::string& name, const std::string& head) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = (char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (ext != ".stl") return false;
  if (head.size() >= 84) {
    const unsigned char* n = reinterpret_cast<const unsigned char*>(head.data()) + 80;
    const uint64_t triangles = n[0] | n[1] << 8 | n[2] << 16 | (uint64_t)n[3] << 24;
    if (fileBytes == 84 + 50 * triangles) return true;
  }
  const size_t first = head.find_first_not_of(" \t\r\n");
  return first != std::string::npos && head.compare(first, 5, "solid") == 0;
}

}  // namespace

uint64_t ImportBytesBound(uint64_t fileBytes, const std::string& name, const std::string& head) {
  // Measured (bench_scene's import_memory), the mesh made included: a PLY file of 255-corner
  // polygons with one-byte indices peaks at 60 times its size, one of faces with no corners
  // at 50 times, an OBJ file of "f 1 2 3" lines at 30 times; a binary STL file at 3.6
  // times, a text one at 2.1. Half as much again for the allocator's ways.
  const uint64_t perByte = IsStl(fileBytes, name, head) ? 6 : 80;
  constexpr uint64_t kBase = uint64_t{32} << 20;
  if (fileBytes > (UINT64_MAX - kBase) / perByte) return UINT64_MAX;
  return fileBytes * perByte + kBase;
}

uint64_t ModelDrawBytes(const Mesh& mesh, const ModelView& view) {
  const uint64_t pixels = (uint64_t)std::max(1, view.width) * (uint64_t)std::max(1, view.height);
  // Each triangle listed in at most kMostBands bands, and its bands noted while it is sorted.
  const uint64_t listed = (uint64_t)mesh.triangles() * (kMostBands * sizeof(uint32_t) + 2);
  const uint64_t threads = (uint64_t)std::max(1, view.threads);
  return pixels * sizeof(float) + listed + threads * (uint64_t{1} << 16) + (uint64_t{1} << 20);
}

uint64_t TextDrawBytes(const TextSetting& setting) {
  const uint64_t pixels =
      (uint64_t)std::max(1, setting.width) * (uint64_t)std::max(1, setting.height);
  // The coverage and the rows to the plateau (a byte and two a pixel), each thread's rows of
  // the distance transform, and FreeType with its font.
  const uint64_t rowBytes = (uint64_t)std::max(1, setting.width) * 24;
  return pixels * 3 + (uint64_t)std::max(1, setting.threads) * 4 * rowBytes + (uint64_t{32} << 20);
}

}  // namespace scene
