// Layer creation: the ids it gives, and every way it can fail leaving the surface as it
// was, out of memory included (this program's allocator can be told to fail).
#include <functional>
#include <string>

#include "failing_alloc.h"
#include "gdi/objects.h"
#include "graphics_fixture.h"

using kcgtest::AllocationFailurePending;
using kcgtest::AllocForm;
using kcgtest::ClearAllocationFailure;
using kcgtest::FailNextAllocation;
using kcgtest::TempLog;
using kcgtest::TestWindow;

namespace {

// Live GDI objects of the process; a failure that leaks a bitmap or a DC shows here.
size_t LiveGdiObjects() {
  return plx::gdi::registry().size();
}

class GraphicsLayers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window.hWnd, nullptr);
    cg = new CKCG(window.hWnd);
  }
  void TearDown() override {
    PlxFaultReset();
    ClearAllocationFailure();
    delete cg;
  }

  TestWindow window{24, 16};
  TempLog log;
  CKCG* cg = nullptr;
};

TEST_F(GraphicsLayers, ThreeCreationsGiveIds2To4AndTheLastIsCurrent) {
  CKCGLayer in{};
  in.id = 77;  // given by the surface, whatever comes in
  in.hbm = cg->layers.Item(0)->hbm;
  in.mode = LAYER_KEYED;
  in.clrKey = 0x00ABCDEF;
  EXPECT_EQ(cg->_create_layer(in), 2);
  EXPECT_EQ(cg->_create_layer(in), 3);
  EXPECT_EQ(cg->_create_layer(in), 4);
  EXPECT_EQ(cg->lastLayerId, 4);
  EXPECT_EQ(cg->curLayerId, 4);
  ASSERT_EQ(cg->layers.GetCount(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    CKCGLayer* layer = cg->layers.Item(i);
    EXPECT_EQ(layer->id, i + 1);
    EXPECT_EQ(GetObjectType(layer->hbm), static_cast<DWORD>(OBJ_BITMAP));
    for (int j = 0; j < i; ++j) EXPECT_NE(layer->hbm, cg->layers.Item(j)->hbm);
    if (i > 0) {
      EXPECT_EQ(layer->mode, LAYER_KEYED);
      EXPECT_EQ(layer->clrKey, 0x00ABCDEFu);
    }
  }
  EXPECT_EQ(GetCurrentObject(cg->hdcLayer, OBJ_BITMAP), cg->layers.Item(3)->hbm);
}

TEST_F(GraphicsLayers, AFailedCreationLeavesTableIdsAndSelectionAsTheyWere) {
  // A surface whose current layer is not its last one, with a full table, so that the
  // next creation has to grow it.
  ASSERT_EQ(cg->_create_layer(CKCGLayer{}), 2);
  ASSERT_EQ(cg->_select_layer(1), 1);
  ASSERT_EQ(cg->layers.GetCount(), cg->layers.GetSize());
  const size_t grownTable = 2 * static_cast<size_t>(cg->layers.GetSize()) * sizeof(CKCGLayer*);

  struct Failure {
    const char* what;
    std::function<void()> arm;
  } const failures[] = {
      {"no bitmap", [] { PlxFailNext("CreateCompatibleBitmap", ERROR_NOT_ENOUGH_MEMORY); }},
      {"bitmap not selected", [] { PlxFailNext("SelectObject", ERROR_INVALID_HANDLE); }},
      {"no memory for the record",
       [] { FailNextAllocation(AllocForm::Scalar, sizeof(CKCGLayer)); }},
      {"no memory for the table", [&] { FailNextAllocation(AllocForm::Array, grownTable); }},
  };
  HBITMAP current = cg->layers.Item(0)->hbm;
  size_t objects = LiveGdiObjects();
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.what);
    failure.arm();
    int id = -1;
    EXPECT_NO_THROW(id = cg->_create_layer(CKCGLayer{}));
    EXPECT_FALSE(AllocationFailurePending()) << "the failure was not reached";
    ClearAllocationFailure();
    PlxFaultReset();
    EXPECT_EQ(id, 0);
    EXPECT_EQ(cg->layers.GetCount(), 2);
    EXPECT_EQ(cg->lastLayerId, 2);
    EXPECT_EQ(cg->curLayerId, 1);
    EXPECT_EQ(GetCurrentObject(cg->hdcLayer, OBJ_BITMAP), current);
    EXPECT_EQ(LiveGdiObjects(), objects);
  }
  // No id was used up by the failures.
  EXPECT_EQ(cg->_create_layer(CKCGLayer{}), 3);
}

TEST(GraphicsLayersConstruct, NoRoomForTheBaseLayerLeavesNothingBehind) {
  TestWindow window(24, 16);
  ASSERT_NE(window.hWnd, nullptr);
  TempLog log;
  { CKCG warmUp(window.hWnd); }  // stock objects and the like come into being once
  size_t objects = LiveGdiObjects();
  // The base layer's record is the first entry of the layer table: one pointer.
  FailNextAllocation(AllocForm::Array, sizeof(CKCGLayer*));
  int code = 0;
  try {
    CKCG cg(window.hWnd);
  } catch (const CKMemoryError& error) {
    code = error.code;
  }
  EXPECT_FALSE(AllocationFailurePending());
  ClearAllocationFailure();
  EXPECT_EQ(code, KERR_TABLE_MEMORY);
  // The base bitmap went back with the rest (the record, too: the leak checker of the
  // sanitizer build sees that one).
  EXPECT_EQ(LiveGdiObjects(), objects);
  CKCG again(window.hWnd);
  EXPECT_EQ(again.layers.GetCount(), 1);
}

}  // namespace
