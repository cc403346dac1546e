// Shapes in a tree of frames: positions, and what they draw compared with GDI itself.
#include <cmath>
#include <vector>

#include "graphics_fixture.h"
#include "k2dobject.h"

using kcgtest::ReadBitmap;
using kcgtest::TempLog;
using kcgtest::TestWindow;

namespace {

const float kPi = 3.14159265358979f;

void ExpectNear(const C2DPos& p, float x, float y) {
  EXPECT_NEAR(p.x(), x, 1e-4f);
  EXPECT_NEAR(p.y(), y, 1e-4f);
}

TEST(GraphicsShapes, WorldPositionsFollowTheFrameTree) {
  C2DObject root(nullptr, 3.0f, 4.0f);
  ExpectNear(root.GetWorldPos(), 3.0f, 4.0f);
  root.SetRevolution(kPi / 2);
  ExpectNear(root.GetWorldPos(), -4.0f, 3.0f);

  C2DObject parent(nullptr, 10.0f, 0.0f);
  parent.SetRotation(kPi / 2);
  C2DObject child(&parent, 1.0f, 0.0f);
  ExpectNear(child.GetWorldPos(), 10.0f, 1.0f);
  float angle = 0.0f;
  child.GetPos(nullptr, angle);
  EXPECT_NEAR(angle, kPi / 2, 1e-6f);
  angle = 0.0f;
  ExpectNear(child.GetPos(&parent, angle), 1.0f, 0.0f);
  EXPECT_EQ(angle, 0.0f);

  // In its own frame an object is at the origin, and the angle is left alone.
  angle = 0.25f;
  ExpectNear(child.GetPos(&child, angle), 0.0f, 0.0f);
  EXPECT_EQ(angle, 0.25f);

  // A grandchild turns with both ancestors' rotations and its own revolution.
  C2DObject grandchild(&child, 0.0f, 2.0f);
  grandchild.SetRevolution(kPi / 2);
  child.SetRotation(kPi / 2);
  // angle sum before the grandchild's pos: pi/2 + pi/2 + pi/2; (0, 2) turned by 3pi/2 is
  // (2, 0).
  ExpectNear(grandchild.GetWorldPos(), 12.0f, 1.0f);
}

TEST(GraphicsShapes, ParentsKnowTheirChildrenAndRefuseLoops) {
  C2DObject a;
  C2DObject* b = new C2DObject(&a);
  C2DObject c(b);
  EXPECT_EQ(a.GetChildCount(), 1);
  EXPECT_EQ(a.GetChild(0), b);
  EXPECT_FALSE(a.SetParent(&c));  // c is a's descendant
  EXPECT_FALSE(a.SetParent(&a));
  EXPECT_EQ(a.GetParent(), nullptr);
  EXPECT_TRUE(c.SetParent(&a));
  EXPECT_EQ(b->GetChildCount(), 0);
  EXPECT_EQ(a.GetChildCount(), 2);
  C2DObject d(b);
  delete b;  // its child becomes a root; its parent forgets it
  EXPECT_EQ(d.GetParent(), nullptr);
  EXPECT_EQ(a.GetChildCount(), 1);
}

class GraphicsShapeDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window.hWnd, nullptr);
    cg = new CKCG(window.hWnd);
    cg->_clear(RGB(0, 0, 0));
  }
  void TearDown() override { delete cg; }

  std::vector<DWORD> Pixels() { return ReadBitmap(cg->layers.Item(0)->hbm, cg->width, cg->height); }
  // What GDI draws itself with the same pen and brush.
  std::vector<DWORD> Reference(void (*draw)(HDC hdc)) {
    std::vector<DWORD> mine = Pixels();
    cg->_clear(RGB(0, 0, 0));
    draw(cg->hdcLayer);
    std::vector<DWORD> reference = Pixels();
    cg->_clear(RGB(0, 0, 0));
    return reference;
  }

  TestWindow window{120, 40};
  TempLog log;
  CKCG* cg = nullptr;
};

TEST_F(GraphicsShapeDrawing, PolygonTurnsAboutItsPosition) {
  CKCGPolygon poly(cg, nullptr, 5.0f, 5.0f, {C2DPos(6, 5), C2DPos(5, 6), C2DPos(4, 5)});
  poly.SetPenColor(RGB(255, 0, 0));
  poly.SetBrushColor(RGB(0, 255, 0));
  struct {
    float angle;
    POINT at[3];
  } const cases[] = {
      {0.0f, {{106, 5}, {105, 6}, {104, 5}}},
      {kPi, {{104, 5}, {105, 4}, {106, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    cg->_clear(RGB(0, 0, 0));
    poly.Draw(C2DPos(100.0f, 0.0f), c.angle);
    std::vector<DWORD> drawn = Pixels();
    cg->_clear(RGB(0, 0, 0));
    Polygon(cg->hdcLayer, c.at, 3);  // the pen and brush the shape left selected
    EXPECT_EQ(drawn, Pixels());
    EXPECT_EQ(GetPixel(cg->hdcLayer, c.at[1].x, c.at[1].y), RGB(255, 0, 0));
  }
  // The shape's own vertices are untouched.
  ExpectNear(poly.apos.Item(0), 6.0f, 5.0f);
}

TEST_F(GraphicsShapeDrawing, PolylineDrawsOpenAndOneVertexDrawsNothing) {
  CKCGPolyline line(cg, nullptr, 0.0f, 0.0f, {C2DPos(2, 10), C2DPos(12, 10), C2DPos(12, 20)});
  line.SetPenColor(RGB(0, 0, 255));
  line.Draw(C2DPos(0.0f, 0.0f), 0.0f);
  std::vector<DWORD> drawn = Pixels();
  cg->_clear(RGB(0, 0, 0));
  const POINT at[] = {{2, 10}, {12, 10}, {12, 20}};
  Polyline(cg->hdcLayer, at, 3);
  EXPECT_EQ(drawn, Pixels());
  EXPECT_EQ(GetPixel(cg->hdcLayer, 7, 10), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(cg->hdcLayer, 7, 15), RGB(0, 0, 0));  // not closed

  cg->_clear(RGB(0, 0, 0));
  CKCGPolyline single(cg, nullptr, 0.0f, 0.0f, {C2DPos(5, 5)});
  single.Draw(C2DPos(0.0f, 0.0f), 0.0f);
  CKCGPolygon lone(cg, nullptr, 0.0f, 0.0f, {C2DPos(5, 5)});
  lone.Draw(C2DPos(0.0f, 0.0f), 0.0f);
  for (DWORD p : Pixels()) ASSERT_EQ(p, 0u);
  EXPECT_EQ(log.Count("_polyline : apos count (1) < 2"), 1);
  EXPECT_EQ(log.Count("_polygon : apos count (1) < 2"), 1);
}

TEST_F(GraphicsShapeDrawing, CircleUsesATruncatedBoxAroundTheGivenPosition) {
  CKCGCircle circle(cg, nullptr, 0.0f, 0.0f, 10.6f, 5.0f);
  circle.SetPenColor(RGB(255, 255, 0));
  circle.SetBrushColor(RGB(0, 0, 255));
  circle.Draw(C2DPos(20.0f, 20.0f), 1.0f);
  std::vector<DWORD> drawn = Pixels();
  cg->_clear(RGB(0, 0, 0));
  Ellipse(cg->hdcLayer, 14, 17, 24, 22);
  EXPECT_EQ(drawn, Pixels());
  cg->_clear(RGB(0, 0, 0));
  Ellipse(cg->hdcLayer, 14, 17, 25, 22);  // rounding the width up would differ
  EXPECT_NE(drawn, Pixels());
}

TEST_F(GraphicsShapeDrawing, CircleHitTestIsTheEllipseAroundItsWorldPosition) {
  C2DObject frame(nullptr, 50.0f, 20.0f);
  CKCGCircle circle(cg, &frame, 10.0f, 0.0f, 20.0f, 10.0f);  // world centre (60, 20)
  struct {
    float x, y;
    bool hit;
  } const cases[] = {
      {60, 20, true},     {69.9f, 20, true}, {70.1f, 20, false}, {60, 24.9f, true},
      {60, 25.1f, false}, {68, 24, false},   {55, 22, true},     {50, 20, true},
  };
  for (const auto& c : cases) EXPECT_EQ(circle.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
  frame.SetRotation(kPi / 2);  // the circle now sits at (50, 30)
  EXPECT_TRUE(circle.HitTest(50.0f, 30.0f));
  EXPECT_FALSE(circle.HitTest(60.0f, 20.0f));
  C2DObject plain;
  EXPECT_FALSE(plain.HitTest(0.0f, 0.0f));
}

TEST_F(GraphicsShapeDrawing, DrawTreeDrawsEachObjectAtItsWorldPositionAndAngle) {
  C2DObject root(nullptr, 60.0f, 20.0f);
  root.SetRotation(kPi);
  CKCGPolygon arm(cg, &root, 10.0f, 0.0f, {C2DPos(10, 0), C2DPos(14, 0), C2DPos(14, 4)});
  arm.SetPenColor(RGB(255, 0, 0));
  arm.SetBrushColor(RGB(255, 0, 0));
  DrawTree(&root);
  std::vector<DWORD> drawn = Pixels();
  cg->_clear(RGB(0, 0, 0));
  // World position (50, 20); the vertices turned by pi about pos (10, 0) then moved there:
  // (10,0) -> (60,20), (14,0) -> (56,20), (14,4) -> (56,16).
  const POINT at[] = {{60, 20}, {56, 20}, {56, 16}};
  Polygon(cg->hdcLayer, at, 3);
  EXPECT_EQ(drawn, Pixels());
}

}  // namespace
