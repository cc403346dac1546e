// The scene functions as the program links them: forwarded to the module, which is loaded
// only when a model is imported or text is set (the budgets never load it), and whose
// failures, running out of memory included, reach the caller as they would in one program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <string>

#include "failing_alloc.h"
#include "scene.h"
#include "test_dir.h"
#include "test_models.h"

namespace {

std::string Maps() {
  std::ifstream in("/proc/self/maps");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Mapped(const std::string& name) {
  return Maps().find(name) != std::string::npos;
}

class SceneModule : public ::testing::Test {
 protected:
  void TearDown() override { kcgtest::ClearAllocationFailure(); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = scratch_ / name;
    testmodels::WriteBytes(path, bytes);
    return path;
  }
  testdir::ScratchFolder scratch_{"plx_scene_module"};
};

// First in the file, so that it also holds when the whole suite runs in one process.
TEST_F(SceneModule, IsLoadedOnlyWhenAModelIsImportedOrTextIsSet) {
  const char* libraries[] = {"plx_scene.so", "libassimp", "libfreetype", "libfontconfig"};
  for (const char* name : libraries) ASSERT_FALSE(Mapped(name)) << name << " before any call";

  const std::string box = testmodels::Obj(testmodels::Box(-1, -1, -1, 1, 1, 1));
  scene::Mesh mesh;
  scene::ModelView view;
  scene::TextSetting text;
  text.text = "A";
  EXPECT_EQ(scene::ImportBytesBound(box.size(), "box.obj", box), 80 * box.size() + (32 << 20));
  EXPECT_GT(scene::ModelDrawBytes(mesh, view), (uint64_t)view.width * view.height * 4);
  EXPECT_GT(scene::TextDrawBytes(text), (uint64_t)text.width * text.height * 3);
  EXPECT_EQ(mesh.Bytes(), 0u);
  for (const char* name : libraries) EXPECT_FALSE(Mapped(name)) << name << " after the budgets";

  std::string reason;
  ASSERT_TRUE(scene::ImportModel(Write("box.obj", box), &mesh, &reason)) << reason;
  EXPECT_TRUE(Mapped("plx_scene.so"));
  EXPECT_TRUE(Mapped("libassimp"));
}

TEST_F(SceneModule, CallsAndTheirReasonsGoThroughTheModule) {
  scene::Mesh mesh;
  std::string reason;
  ASSERT_TRUE(scene::ImportModel(
      Write("box.obj", testmodels::Obj(testmodels::Box(-1, -1, -1, 1, 1, 1))), &mesh, &reason))
      << reason;
  EXPECT_EQ(mesh.triangles(), 12u);
  scene::ModelView view;
  view.width = 64;
  view.height = 48;
  scene::Depth16 d;
  scene::DrawModelDepth(mesh, view, &d);
  ASSERT_EQ(d.width, 64);
  ASSERT_EQ(d.height, 48);
  ASSERT_EQ(d.values.size(), 64u * 48u);
  EXPECT_EQ(d.values[24 * 64 + 32], 65535);  // the box's front face, head on
  EXPECT_EQ(d.values[0], 0);                 // the margin

  EXPECT_FALSE(scene::ImportModel(Write("points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\np 1 2 3\n"),
                                  &mesh, &reason));
  EXPECT_EQ(reason, "no triangles");

  scene::TextSetting text;
  text.text = "\xff";
  EXPECT_FALSE(scene::DrawTextDepth(text, &d, &reason));
  EXPECT_EQ(reason, "not UTF-8 text");
}

// An allocation that fails inside the module, whether the module's own code or a library
// under it asked for the memory, arrives here as std::bad_alloc.
TEST_F(SceneModule, RunningOutOfMemoryInsideTheModuleThrowsBadAllocHere) {
  // 277 triangles of 3 vertices each: the library's positions are new aiVector3D[831].
  testmodels::Triangles many;
  for (int i = 0; i < 277; ++i) {
    const float x = (float)(i % 17), y = (float)(i / 17);
    testmodels::Append(&many, {{x, y, 0, x + 1, y, 0, x, y + 1, 0.5f}, {0, 1, 2}});
  }
  const std::string path = Write("many.obj", testmodels::Obj(many));
  scene::Mesh mesh;
  std::string reason;
  ASSERT_TRUE(scene::ImportModel(path, &mesh, &reason)) << reason;

  scene::Depth16 d;
  struct Case {
    const char* what;
    kcgtest::AllocForm form;
    size_t bytes;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"the library's positions (the module turns its message into bad_alloc)",
       kcgtest::AllocForm::Array, 831 * 12,
       [&] {
         scene::Mesh again;
         scene::ImportModel(path, &again, &reason);
       }},
      {"the depth map's values", kcgtest::AllocForm::Scalar, 333 * 251 * 2,
       [&] {
         scene::ModelView view;
         view.width = 333;
         view.height = 251;
         scene::DrawModelDepth(mesh, view, &d);
       }},
      {"the text's coverage", kcgtest::AllocForm::Scalar, 331 * 253,
       [&] {
         scene::TextSetting text;
         text.text = "Ag";
         text.width = 331;
         text.height = 253;
         scene::DrawTextDepth(text, &d, &reason);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kcgtest::FailNextAllocation(c.form, c.bytes);
    EXPECT_THROW(c.call(), std::bad_alloc);
    EXPECT_FALSE(kcgtest::AllocationFailurePending()) << "the allocation was never made";
    kcgtest::ClearAllocationFailure();
  }
}

}  // namespace
