// Models read by the Open Asset Import Library, turned into the compact mesh: positions
// only, every instance of a mesh placed by its node's transform.
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <fstream>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "mesh_check.h"
#include "ply_check.h"
#include "scene.h"

namespace scene {

namespace {

// A node's place in the scene: a 3 x 4 affine map, in double so that a deep tree of
// transforms loses nothing before the result is rounded to float.
struct Affine {
  double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  Affine Then(const aiMatrix4x4& t) const {  // this * t
    const double n[3][4] = {
        {t.a1, t.a2, t.a3, t.a4}, {t.b1, t.b2, t.b3, t.b4}, {t.c1, t.c2, t.c3, t.c4}};
    Affine r;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 4; ++j) {
        double s = j == 3 ? m[i][3] : 0;
        for (int k = 0; k < 3; ++k) s += m[i][k] * n[k][j];
        r.m[i][j] = s;
      }
    }
    return r;
  }
  void Apply(const aiVector3D& v, float* out) const {
    for (int i = 0; i < 3; ++i)
      out[i] = (float)(m[i][0] * v.x + m[i][1] * v.y + m[i][2] * v.z + m[i][3]);
  }
};

struct Instance {
  const aiMesh* mesh;
  Affine place;
};

// Every mesh each node places, depth first, with the node's transform. A node that names a
// mesh the scene lacks places nothing.
std::vector<Instance> Instances(const aiScene* scene) {
  std::vector<Instance> found;
  if (scene->mRootNode == nullptr) {
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) found.push_back({scene->mMeshes[i], Affine()});
    return found;
  }
  // An explicit stack: a file may nest its nodes deeper than a thread's stack would hold.
  std::vector<std::pair<const aiNode*, Affine>> stack;
  stack.push_back({scene->mRootNode, Affine().Then(scene->mRootNode->mTransformation)});
  while (!stack.empty()) {
    const aiNode* node = stack.back().first;
    const Affine place = stack.back().second;
    stack.pop_back();
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
      const unsigned m = node->mMeshes[i];
      if (m < scene->mNumMeshes && scene->mMeshes[m] != nullptr)
        found.push_back({scene->mMeshes[m], place});
    }
    // Children pushed last first, so that they come off the stack in their order.
    for (unsigned c = node->mNumChildren; c-- > 0;) {
      const aiNode* child = node->mChildren[c];
      if (child != nullptr) stack.push_back({child, place.Then(child->mTransformation)});
    }
  }
  return found;
}

size_t TriangleFaces(const aiMesh* mesh) {
  size_t n = 0;
  for (unsigned f = 0; f < mesh->mNumFaces; ++f) n += mesh->mFaces[f].mNumIndices == 3;
  return n;
}

// Whether a mesh has polygons to cut into triangles. Each mesh's kinds of primitive are set
// again from its faces first: the library's triangulation stops the program (an assertion)
// when a mesh says it has polygons that it does not have, as a PLY file of one-corner faces
// makes it say.
bool NeedsTriangles(const aiScene* scene) {
  bool polygons = false;
  for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
    aiMesh* mesh = scene->mMeshes[i];
    if (mesh == nullptr) continue;
    unsigned kinds = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const unsigned n = mesh->mFaces[f].mNumIndices;
      kinds |= n == 1   ? aiPrimitiveType_POINT
               : n == 2 ? aiPrimitiveType_LINE
               : n == 3 ? aiPrimitiveType_TRIANGLE
               : n > 3  ? aiPrimitiveType_POLYGON
                        : 0;
    }
    mesh->mPrimitiveTypes = kinds;
    polygons = polygons || (kinds & aiPrimitiveType_POLYGON) != 0;
  }
  return polygons;
}

// Whether every face names only vertices of its mesh: the library's triangulation reads the
// corners of a polygon without looking. A face that does not fails as the first triangle it
// would give, counted as Gather counts them.
bool FacesInRange(const std::vector<Instance>& instances, std::string* reason) {
  uint64_t triangles = 0;
  for (const Instance& in : instances) {
    const aiMesh* mesh = in.mesh;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      for (unsigned k = 0; k < face.mNumIndices; ++k) {
        if (face.mIndices[k] >= mesh->mNumVertices) {
          *reason = "triangle " + std::to_string(triangles + 1) + ": index out of range";
          return false;
        }
      }
      if (face.mNumIndices >= 3) triangles += face.mNumIndices - 2;
    }
  }
  return true;
}

// The library's message as one line of a failure, without its closing full stop.
std::string LibraryReason(const char* message) {
  std::string why = message != nullptr ? message : "";
  for (char& c : why)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  while (!why.empty() && (why.back() == ' ' || why.back() == '.')) why.pop_back();
  return why.empty() ? "cannot be read as a model" : why;
}

// The instances' triangles into the mesh; false with *reason for a face that names a vertex
// its mesh lacks.
bool Gather(const std::vector<Instance>& instances, Mesh* out, std::string* reason) {
  uint64_t vertices = 0, triangles = 0;
  for (const Instance& in : instances) {
    const size_t faces = TriangleFaces(in.mesh);
    if (faces == 0) continue;
    vertices += in.mesh->mNumVertices;
    triangles += faces;
  }
  if (vertices > std::numeric_limits<uint32_t>::max()) {
    *reason = "more than 4294967295 vertices";
    return false;
  }
  if (triangles == 0) {
    *reason = "no triangles";
    return false;
  }
  if (vertices * 3 > std::numeric_limits<size_t>::max() / sizeof(float) ||
      triangles * 3 > std::numeric_limits<size_t>::max() / sizeof(uint32_t))
    throw std::bad_alloc();
  out->positions.clear();
  out->indices.clear();
  out->positions.reserve((size_t)vertices * 3);
  out->indices.reserve((size_t)triangles * 3);
  for (const Instance& in : instances) {
    const aiMesh* mesh = in.mesh;
    if (TriangleFaces(mesh) == 0) continue;
    const uint32_t base = (uint32_t)(out->positions.size() / 3);
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
      float p[3];
      in.place.Apply(mesh->mVertices[v], p);
      out->positions.insert(out->positions.end(), p, p + 3);
    }
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices != 3) continue;
      for (int k = 0; k < 3; ++k) {
        if (face.mIndices[k] >= mesh->mNumVertices) {
          *reason =
              "triangle " + std::to_string(out->indices.size() / 3 + 1) + ": index out of range";
          return false;
        }
      }
      for (int k = 0; k < 3; ++k) out->indices.push_back(base + face.mIndices[k]);
    }
  }
  return true;
}

// The file's first 64 KiB and its size; false when it cannot be read (the library then says
// why in its words).
bool ReadHead(const std::string& path, std::string* head, uint64_t* size) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return false;
  *size = (uint64_t)file.tellg();
  file.seekg(0);
  head->resize((size_t)std::min<uint64_t>(*size, 64 << 10));
  file.read(&(*head)[0], (std::streamsize)head->size());
  head->resize((size_t)file.gcount());
  return true;
}

}  // namespace

bool ImportModel(const std::string& path, Mesh* mesh, std::string* reason) {
  std::string head;
  uint64_t size = 0;
  if (ReadHead(path, &head, &size) && !CheckPlyHeader(head, size, reason)) return false;
  Assimp::Importer importer;
  // Only positions are kept: dropping the rest before the other steps saves their work.
  importer.SetPropertyInteger(
      AI_CONFIG_PP_RVC_FLAGS,
      aiComponent_NORMALS | aiComponent_TANGENTS_AND_BITANGENTS | aiComponent_COLORS |
          aiComponent_TEXCOORDS | aiComponent_BONEWEIGHTS | aiComponent_ANIMATIONS |
          aiComponent_TEXTURES | aiComponent_LIGHTS | aiComponent_CAMERAS | aiComponent_MATERIALS);
  // No joining of identical vertices: it costs several times the import and three times its
  // memory, and the rasterizer does not need shared vertices (edges meet exactly anyway).
  const aiScene* scene = importer.ReadFile(path, aiProcess_RemoveComponent);
  if (scene != nullptr && NeedsTriangles(scene)) {
    if (!FacesInRange(Instances(scene), reason)) return false;
    scene = importer.ApplyPostProcessing(aiProcess_Triangulate);
  }
  if (scene == nullptr) {
    const std::string why = LibraryReason(importer.GetErrorString());
    // The library reports memory running out as a failure to read; it is the job's memory.
    if (why.find("bad_alloc") != std::string::npos) throw std::bad_alloc();
    *reason = why;
    return false;
  }
  Mesh made;
  if (!Gather(Instances(scene), &made, reason)) return false;
  importer.FreeScene();
  if (!CheckMesh(made, reason)) return false;
  *mesh = std::move(made);
  return true;
}

}  // namespace scene
