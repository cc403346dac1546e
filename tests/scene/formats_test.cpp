// Every format the reader takes gives the same scene from the same triangles, node
// transforms and all; and its faults are named by the triangle or vertex that has them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scene.h"
#include "test_dir.h"
#include "test_models.h"

namespace {

class Formats : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = scratch_ / name;
    testmodels::WriteBytes(path, bytes);
    return path;
  }
  // The file `name` of `bytes` is refused, with `reason`.
  void ExpectRefused(const std::string& name, const std::string& bytes, const char* reason) {
    SCOPED_TRACE(name);
    scene::Mesh mesh;
    std::string why;
    EXPECT_FALSE(scene::ImportModel(Write(name, bytes), &mesh, &why));
    EXPECT_EQ(why, reason);
  }
  testdir::ScratchFolder scratch_{"plx_scene"};
};

// A box with a tower on one side: no turn or mirror of it looks the same. Every coordinate
// a multiple of 1/4, so that each format holds it exactly.
testmodels::Triangles Shape() {
  testmodels::Triangles t = testmodels::Box(-1, -0.5f, -0.25f, 1, 0.5f, 0.75f);
  testmodels::Append(&t, testmodels::Box(0.25f, 0.5f, 0, 0.75f, 1.5f, 0.5f));
  return t;
}

scene::Depth16 Draw(const scene::Mesh& mesh) {
  scene::ModelView view;
  view.width = 160;
  view.height = 120;
  view.camera.azimuth = 30;
  view.camera.elevation = 20;
  scene::Depth16 d;
  scene::DrawModelDepth(mesh, view, &d);
  return d;
}

TEST_F(Formats, EveryFormatGivesTheSameDepth) {
  const testmodels::Triangles shape = Shape();
  scene::Mesh given;
  given.positions = shape.positions;
  given.indices = shape.indices;
  const scene::Depth16 want = Draw(given);
  const float move[3] = {0.5f, -0.25f, 1};
  const std::vector<std::pair<std::string, std::string>> files = {
      {"shape.obj", testmodels::Obj(shape)},
      {"text.stl", testmodels::StlText(shape)},
      {"binary.stl", testmodels::StlBinary(shape)},
      {"text.ply", testmodels::Ply(shape, false)},
      {"binary.ply", testmodels::Ply(shape, true)},
      // Placed by a node that doubles and moves what its mesh holds.
      {"shape.gltf", testmodels::GltfText(shape, 2, move)},
      {"shape.glb", testmodels::Glb(shape, 2, move)},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.first);
    scene::Mesh mesh;
    std::string reason;
    ASSERT_TRUE(scene::ImportModel(Write(file.first, file.second), &mesh, &reason)) << reason;
    EXPECT_EQ(mesh.triangles(), shape.triangles());
    EXPECT_EQ(Draw(mesh).values, want.values);
  }
}

TEST_F(Formats, ANodeTreePlacesAMeshAtEachOfItsNodes) {
  // One box, placed by two nodes: once as it is, once moved up by a child of a scaled node.
  const testmodels::Triangles box = testmodels::Box(0, 0, 0, 1, 1, 1);
  const float none[3] = {0, 0, 0};
  std::string json, buffer;
  testmodels::Gltf(box, 1, none, true, &json, &buffer);
  const std::string nodes = "\"nodes\":[{\"mesh\":0,\"scale\":[1,1,1],\"translation\":[0,0,0]}]";
  const size_t at = json.find(nodes);
  ASSERT_NE(at, std::string::npos);
  json.replace(at, nodes.size(),
               "\"nodes\":[{\"children\":[1,2]},{\"mesh\":0},"
               "{\"scale\":[2,2,2],\"children\":[3]},{\"mesh\":0,\"translation\":[0,3,0]}]");
  scene::Mesh mesh;
  std::string reason;
  ASSERT_TRUE(scene::ImportModel(Write("two.gltf", json), &mesh, &reason)) << reason;
  ASSERT_EQ(mesh.triangles(), 2 * box.triangles());
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (size_t i = 0; i < mesh.positions.size(); ++i) {
    lo[i % 3] = std::min(lo[i % 3], mesh.positions[i]);
    hi[i % 3] = std::max(hi[i % 3], mesh.positions[i]);
  }
  // The second box: scaled by 2 after its own move, so from (0, 6, 0) to (2, 8, 2).
  EXPECT_EQ(lo[0], 0);
  EXPECT_EQ(lo[1], 0);
  EXPECT_EQ(hi[0], 2);
  EXPECT_EQ(hi[1], 8);
  EXPECT_EQ(hi[2], 2);
}

TEST_F(Formats, FacesOfFewerThanThreeCornersAreLeftOutWithoutStoppingTheProgram) {
  // The library's triangulation asserts (and aborts) on a mesh that says it holds polygons
  // when it does not, which its PLY reader says of a face without corners.
  const std::string head =
      "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
      "property float z\nelement face 4\nproperty list uchar int vertex_indices\nend_header\n"
      "0 0 0\n1 0 0\n0 1 0\n1 1 1\n";
  for (const char* faces : {"0\n1 1\n2 0 1\n3 0 1 2\n", "0\n3 0 1 2\n4 0 1 3 2\n2 1 2\n"}) {
    SCOPED_TRACE(faces);
    scene::Mesh mesh;
    std::string reason;
    ASSERT_TRUE(scene::ImportModel(Write("points.ply", head + faces), &mesh, &reason)) << reason;
    EXPECT_EQ(mesh.triangles(), std::string(faces).find('4') != std::string::npos ? 3u : 1u);
  }
}

TEST_F(Formats, APlyHeaderTheLibraryWouldRunPastIsRefused) {
  // Binary, so that the reader, finding no end to the header, runs on into the data.
  const std::string body = testmodels::Ply(testmodels::Box(0, 0, 0, 1, 1, 1), true);
  const size_t end = body.find("end_header\n");
  ASSERT_NE(end, std::string::npos);
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string s = body;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"no-end.ply", with("end_header\n", "end_headers"), "the PLY header has no end_header line"},
      {"end-more.ply", with("end_header\n", "end_header9\n"),
       "the PLY header has no end_header line"},
      {"many.ply", with("element face 12", "element face 4000000000"),
       "the PLY header counts more items than the file holds"},
      {"type.ply", with("property float y", "property flaot y"),
       "the PLY header's line 5 is not a property PLY has"},
      {"word.ply", with("element vertex", "elemenx vertex"),
       "the PLY header's line 3 is none of PLY's"},
  };
  for (const auto& c : cases) ExpectRefused(c.name, c.bytes, c.reason);
  scene::Mesh mesh;
  std::string reason;
  EXPECT_TRUE(scene::ImportModel(Write("whole.ply", body), &mesh, &reason)) << reason;
}

TEST(ImportBound, OnlyAFileTheStlReaderTakesHasTheTighterBound) {
  // The reader is chosen by the name: STL's bound holds only for a file named and made as
  // one; an OBJ file named .stl, or an STL file named otherwise, may take as much as any.
  const testmodels::Triangles box = testmodels::Box(0, 0, 0, 1, 1, 1);
  const std::string binary = testmodels::StlBinary(box), text = testmodels::StlText(box);
  const std::string obj = testmodels::Obj(box);
  const uint64_t tight = 6 * binary.size() + (32 << 20);
  EXPECT_EQ(scene::ImportBytesBound(binary.size(), "a/box.STL", binary), tight);
  EXPECT_EQ(scene::ImportBytesBound(text.size(), "box.stl", "\n  " + text),
            6 * (text.size()) + (32 << 20));
  const uint64_t wide = 80 * (uint64_t)binary.size() + (32 << 20);
  EXPECT_EQ(scene::ImportBytesBound(binary.size(), "box.obj", binary), wide);
  EXPECT_EQ(scene::ImportBytesBound(binary.size() + 1, "box.stl", binary + " "), wide + 80);
  EXPECT_EQ(scene::ImportBytesBound(obj.size(), "box.stl", obj), 80 * obj.size() + (32 << 20));
  EXPECT_EQ(scene::ImportBytesBound(binary.size()), wide);
  EXPECT_EQ(scene::ImportBytesBound(UINT64_MAX / 2), UINT64_MAX);
}

TEST_F(Formats, FaultsNameTheirTriangleOrVertexCountedAcrossMeshes) {
  // Two objects: the numbers run on from the first object's triangles into the second's.
  const std::string two = "o first\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 4 3\n";
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"degenerate.obj", two + "o second\nv 0 0 1\nv 1 0 1\nv 2 0 1\nf 1 2 3\nf 5 6 7\n",
       "triangle 4 is degenerate"},
      {"twice.obj", two + "o second\nv 0 0 1\nf 5 5 2\n", "triangle 3 is degenerate"},
      {"nan.ply",
       "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
       "property float z\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n"
       "0 0 0\n1 0 0\n0 1 0\n1 nan 0\n3 0 1 2\n3 1 3 2\n",
       "vertex 4 is not finite"},
      {"range.ply",
       "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
       "property float z\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n"
       "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 1 3\n",
       "triangle 2: index out of range"},
      // A polygon's corners are checked before they are cut into triangles: the second
      // face's two triangles are the second and the third.
      {"polygon.ply",
       "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
       "property float z\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n"
       "0 0 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 2\n4 0 1 3 900000\n",
       "triangle 2: index out of range"},
      {"lines.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\n", "no triangles"},
  };
  for (const auto& c : cases) ExpectRefused(c.name, c.bytes, c.reason);
}

}  // namespace
