// The loader built to look for the module where there is none: the calls that can fail say
// why, the budgets are still given, and drawing a mesh made by hand fails as memory would.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "scene.h"

namespace {

TEST(SceneModuleMissing, ImportAndTextFailWithTheLoadersReason) {
  scene::Mesh mesh;
  std::string reason;
  EXPECT_FALSE(scene::ImportModel("/no/such/model.obj", &mesh, &reason));
  EXPECT_EQ(reason.rfind("the scene module cannot be loaded: ", 0), 0u) << reason;
  EXPECT_NE(reason.find("/no/such/plx_scene.so: cannot open shared object file"), std::string::npos)
      << reason;

  scene::TextSetting text;
  text.text = "A";
  scene::Depth16 d;
  std::string textReason;
  EXPECT_FALSE(scene::DrawTextDepth(text, &d, &textReason));
  EXPECT_EQ(textReason, reason);  // tried again, failing the same way
  EXPECT_EQ(d.width, 0);

  EXPECT_EQ(scene::ImportBytesBound(100, "a.stl", "solid a"), 600u + (32 << 20));
  EXPECT_GT(scene::TextDrawBytes(text), 0u);
  mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  mesh.indices = {0, 1, 2};
  EXPECT_GT(scene::ModelDrawBytes(mesh, scene::ModelView()), 0u);
  EXPECT_THROW(scene::DrawModelDepth(mesh, scene::ModelView(), &d), std::bad_alloc);
}

}  // namespace
