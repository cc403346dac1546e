// Small model files for the tests, written by hand in each format the scene reader takes, so
// that no modelling program's file is needed: the same triangles as OBJ, STL (text and
// binary), PLY (text and binary), glTF 2.0 (.gltf with its buffer inline, .glb).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testmodels {

// An indexed triangle mesh is the one form that passes between the two halves of this code. The
// shape builders fill it, Append joins two into one, and each writer turns it into the complete
// bytes of a model file, returned as a string and put on disk by WriteBytes. Indices count
// vertices, not floats, so vertex v starts at positions[3 * v], and they are zero-based. The text
// writers go through Num and the binary ones through Put, so both keep the exact float.
struct Triangles {
  std::vector<float> positions;   // x, y, z of each vertex
  std::vector<uint32_t> indices;  // three a triangle
  size_t vertices() const { return positions.size() / 3; }
  size_t triangles() const { return indices.size() / 3; }
};

// A sphere of radius r about the origin, poles on the Y axis: `stacks` rings of `slices`
// (stacks even and slices a multiple of 4 put a vertex at each of (0, 0, +-r) and (+-r, 0, 0)).
inline Triangles Sphere(double r, int stacks, int slices) {
  // Needs stacks >= 2: with 1 there is no ring, and the caps would index vertices that do not
  // exist. Vertex order is top pole, rings from top to bottom, bottom pole, and the index
  // arithmetic below relies on it.
  const double pi = 3.14159265358979323846;
  Triangles t;
  t.positions.insert(t.positions.end(), {0, (float)r, 0});
  for (int i = 1; i < stacks; ++i) {
    const double th = pi * i / stacks;
    for (int j = 0; j < slices; ++j) {
      const double ph = 2 * pi * j / slices;
      t.positions.insert(t.positions.end(),
                         {(float)(r * std::sin(th) * std::cos(ph)), (float)(r * std::cos(th)),
                          (float)(r * std::sin(th) * std::sin(ph))});
    }
  }
  t.positions.insert(t.positions.end(), {0, (float)-r, 0});
  const uint32_t bottom = (uint32_t)(t.positions.size() / 3 - 1);
  // Rings count from 1 because vertex 0 is the top pole. The modulo closes a ring: with 8 slices,
  // ring(2, 8) is 1 + 8 + 0 = 9, the same vertex as ring(2, 0), so no seam vertices are doubled.
  auto ring = [slices](int i, int j) { return (uint32_t)(1 + (i - 1) * slices + (j % slices)); };
  for (int j = 0; j < slices; ++j)
    t.indices.insert(t.indices.end(), {0, ring(1, j + 1), ring(1, j)});
  // Each band between two neighbouring rings gives two triangles per slice, wound outwards like
  // the caps. Sphere(r, 4, 8) has 26 vertices and 16 + 32 = 48 triangles.
  for (int i = 1; i + 1 < stacks; ++i) {
    for (int j = 0; j < slices; ++j) {
      t.indices.insert(t.indices.end(), {ring(i, j), ring(i, j + 1), ring(i + 1, j)});
      t.indices.insert(t.indices.end(), {ring(i, j + 1), ring(i + 1, j + 1), ring(i + 1, j)});
    }
  }
  for (int j = 0; j < slices; ++j)
    t.indices.insert(t.indices.end(), {ring(stacks - 1, j), ring(stacks - 1, j + 1), bottom});
  return t;
}

// The box [x0, x1] x [y0, y1] x [z0, z1], two triangles a face, wound outwards.
inline Triangles Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  Triangles t;
  // The bits of a corner's number pick its coordinates: bit 0 for x, bit 1 for y, bit 2 for z.
  // Corner 5 is (x1, y0, z1). The face table depends on this numbering.
  for (int i = 0; i < 8; ++i)
    t.positions.insert(t.positions.end(), {i & 1 ? x1 : x0, i & 2 ? y1 : y0, i & 4 ? z1 : z0});
  // Faces in the order z0, z1, y0, y1, x0, x1. They face outwards only while each lower bound is
  // below its upper one; swapping one pair turns the box inside out.
  const uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& f : faces) {
    t.indices.insert(t.indices.end(), {f[0], f[1], f[2]});
    t.indices.insert(t.indices.end(), {f[0], f[2], f[3]});
  }
  return t;
}

inline void Append(Triangles* to, const Triangles& more) {
  // Taken before the positions grow, as it is the number the first added vertex gets: after a box
  // of 8 vertices, index 3 of the second mesh becomes 11. The two meshes must be different
  // objects, since a vector cannot insert its own range.
  const uint32_t base = (uint32_t)to->vertices();
  to->positions.insert(to->positions.end(), more.positions.begin(), more.positions.end());
  for (uint32_t i : more.indices) to->indices.push_back(base + i);
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  // Binary mode keeps newline bytes unchanged, and the temporary stream closes at the end of the
  // statement, so the file can be read on return.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Shortest decimal that reads back as the same float.
inline std::string Num(float v) {
  char b[32];
  // Nine significant digits are enough for every finite float, so the loop ends with an exact
  // text. 0.1f gives "0.1", and 100 gives "1e+02", so a reader must accept exponents.
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(b, sizeof b, "%.*g", digits, (double)v);
    if (std::strtof(b, nullptr) == v) break;
  }
  return b;
}

inline std::string Obj(const Triangles& t) {
  std::string s = "# test model\n";
  for (size_t v = 0; v < t.vertices(); ++v)
    s += "v " + Num(t.positions[3 * v]) + " " + Num(t.positions[3 * v + 1]) + " " +
         Num(t.positions[3 * v + 2]) + "\n";
  // OBJ numbers vertices from 1, hence the + 1 on each index.
  for (size_t i = 0; i < t.triangles(); ++i)
    s += "f " + std::to_string(t.indices[3 * i] + 1) + " " +
         std::to_string(t.indices[3 * i + 1] + 1) + " " + std::to_string(t.indices[3 * i + 2] + 1) +
         "\n";
  return s;
}

inline std::string StlText(const Triangles& t) {
  std::string s = "solid test\n";
  for (size_t i = 0; i < t.triangles(); ++i) {
    // The zero normal gives no direction, which leaves the facing to the order of the vertices.
    s += " facet normal 0 0 0\n  outer loop\n";
    for (int k = 0; k < 3; ++k) {
      // STL has no index list, so a shared vertex is written again for each triangle that uses it.
      const float* p = &t.positions[3 * t.indices[3 * i + k]];
      s += "   vertex " + Num(p[0]) + " " + Num(p[1]) + " " + Num(p[2]) + "\n";
    }
    s += "  endloop\n endfacet\n";
  }
  return s + "endsolid test\n";
}

template <typename T>
void Put(std::string* s, T v) {
  // Callers name T explicitly, because its size decides how many bytes the field takes.
  s->append(reinterpret_cast<const char*>(&v), sizeof v);  // little-endian machine
}

inline std::string StlBinary(const Triangles& t) {
  std::string s(80, ' ');
  // The 80-byte header must not begin with "solid", the word that opens a text STL. The
  // replacement is as long as what it replaces, so the size stays 80.
  s.replace(0, 11, "binary test");
  Put<uint32_t>(&s, (uint32_t)t.triangles());
  for (size_t i = 0; i < t.triangles(); ++i) {
    for (int k = 0; k < 3; ++k) Put<float>(&s, 0.0f);
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c) Put<float>(&s, t.positions[3 * t.indices[3 * i + k] + c]);
    // The attribute count that ends each 50-byte record. A box of 12 triangles makes 80 + 4 + 600
    // = 684 bytes.
    Put<uint16_t>(&s, 0);
  }
  return s;
}

inline std::string Ply(const Triangles& t, bool binary) {
  std::string s = std::string("ply\nformat ") + (binary ? "binary_little_endian" : "ascii") +
                  " 1.0\nelement vertex " + std::to_string(t.vertices()) +
                  "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                  std::to_string(t.triangles()) +
                  "\nproperty list uchar int vertex_indices\nend_header\n";
  for (size_t v = 0; v < t.vertices(); ++v) {
    if (binary) {
      for (int c = 0; c < 3; ++c) Put<float>(&s, t.positions[3 * v + c]);
    } else {
      s += Num(t.positions[3 * v]) + " " + Num(t.positions[3 * v + 1]) + " " +
           Num(t.positions[3 * v + 2]) + "\n";
    }
  }
  for (size_t i = 0; i < t.triangles(); ++i) {
    if (binary) {
      // The list length is one byte and the indices four each, as the header declares, so a binary
      // face takes 13 bytes without padding. PLY indices start at 0, unlike OBJ's.
      Put<uint8_t>(&s, 3);
      for (int k = 0; k < 3; ++k) Put<int32_t>(&s, (int32_t)t.indices[3 * i + k]);
    } else {
      s += "3 " + std::to_string(t.indices[3 * i]) + " " + std::to_string(t.indices[3 * i + 1]) +
           " " + std::to_string(t.indices[3 * i + 2]) + "\n";
    }
  }
  return s;
}

inline std::string Base64(const std::string& in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    // The casts to uint8_t stop a byte above 127 from being sign-extended over its neighbours'
    // bits.
    const uint32_t v = (uint8_t)in[i] << 16 | (uint8_t)in[i + 1] << 8 | (uint8_t)in[i + 2];
    for (int k = 3; k >= 0; --k) out += abc[(v >> (6 * k)) & 63];
  }
  // One byte left over gives two characters and two pads: "M" (77) gives 77 >> 2 = 19 and (77 <<
  // 4) & 63 = 16, so "TQ==".
  if (i + 1 == in.size()) {
    const uint32_t v = (uint8_t)in[i] << 16;
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    const uint32_t v = (uint8_t)in[i] << 16 | (uint8_t)in[i + 1] << 8;
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += abc[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// glTF's JSON and its one buffer (positions, then 32-bit indices). The node places the mesh
// scaled by `scale` and moved by `move`; the positions written are the triangles' own undone
// by that, so that the scene is the triangles as given.
inline void Gltf(const Triangles& t, float scale, const float move[3], bool inlineBuffer,
                 std::string* json, std::string* buffer) {
  buffer->clear();
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  for (size_t v = 0; v < t.vertices(); ++v) {
    for (int c = 0; c < 3; ++c) {
      // The node scales first and then moves, so the inverse subtracts first: 5 with move 1 and
      // scale 2 is stored as 2, and 2 * 2 + 1 is 5 again. The scale must not be zero.
      const float local = (t.positions[3 * v + c] - move[c]) / scale;
      // The bounds cover the stored values, before the node's transform, because the accessor's
      // min and max describe the buffer's contents.
      lo[c] = std::min(lo[c], local);
      hi[c] = std::max(hi[c], local);
      Put<float>(buffer, local);
    }
  }
  const size_t positionBytes = buffer->size();
  // The buffer has to be complete before the JSON is built, since the JSON states its length and
  // may embed it.
  for (uint32_t i : t.indices) Put<uint32_t>(buffer, i);
  std::ostringstream j;
  j << "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
    << "\"nodes\":[{\"mesh\":0,\"scale\":[" << Num(scale) << "," << Num(scale) << "," << Num(scale)
    << "],\"translation\":[" << Num(move[0]) << "," << Num(move[1]) << "," << Num(move[2]) << "]}],"
    << "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1,\"mode\":4}]}],"
    << "\"buffers\":[{\"byteLength\":" << buffer->size();
  if (inlineBuffer)
    j << ",\"uri\":\"data:application/octet-stream;base64," << Base64(*buffer) << "\"";
  j << "}],\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":" << positionBytes
    << ",\"target\":34962},{\"buffer\":0,\"byteOffset\":" << positionBytes
    << ",\"byteLength\":" << buffer->size() - positionBytes << ",\"target\":34963}],"
    << "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":" << t.vertices()
    << ",\"type\":\"VEC3\",\"min\":[" << Num(lo[0]) << "," << Num(lo[1]) << "," << Num(lo[2])
    << "],\"max\":[" << Num(hi[0]) << "," << Num(hi[1]) << "," << Num(hi[2]) << "]},"
    << "{\"bufferView\":1,\"componentType\":5125,\"count\":" << t.indices.size()
    << ",\"type\":\"SCALAR\"}]}";
  *json = j.str();
}

inline std::string GltfText(const Triangles& t, float scale, const float move[3]) {
  std::string json, buffer;
  Gltf(t, scale, move, true, &json, &buffer);
  return json;
}

inline std::string Glb(const Triangles& t, float scale, const float move[3]) {
  std::string json, buffer;
  Gltf(t, scale, move, false, &json, &buffer);
  while (json.size() % 4 != 0) json += ' ';
  while (buffer.size() % 4 != 0) buffer += '\0';
  std::string s = "glTF";
  Put<uint32_t>(&s, 2);
  // The total counts the 12-byte file header and an 8-byte header for each chunk. Both chunks are
  // padded to multiples of 4 beforehand, so these lengths include the padding.
  Put<uint32_t>(&s, (uint32_t)(12 + 8 + json.size() + 8 + buffer.size()));
  Put<uint32_t>(&s, (uint32_t)json.size());
  s += "JSON";
  s += json;
  Put<uint32_t>(&s, (uint32_t)buffer.size());
  // The explicit length keeps the closing zero byte; without it the chunk type would be three
  // bytes and the data would shift.
  s += std::string("BIN\0", 4);
  s += buffer;
  return s;
}

}  // namespace testmodels
