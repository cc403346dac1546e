// Drawing primitives through the pixels of the current layer.
#include <vector>

#include "graphics_fixture.h"

using kcgtest::ReadBitmap;
using kcgtest::TempLog;
using kcgtest::TestWindow;

namespace {

const COLORREF kBlack = RGB(0, 0, 0);

// Each test gets its own window and a surface cleared to black, so a lit pixel is something the
// test itself drew.
class GraphicsPrimitives : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window.hWnd, nullptr);
    cg = new CKCG(window.hWnd);
    cg->_clear(kBlack);
  }
  // Runs even when the assertion in SetUp fails. cg is then still null and the delete does
  // nothing. Otherwise the surface goes before the window member it was built on.
  void TearDown() override { delete cg; }

  // GetPixel returns CLR_INVALID outside the DC's clipping region, which also compares unequal to
  // black, so callers must keep x and y inside the layer.
  COLORREF At(int x, int y) { return GetPixel(cg->hdcLayer, x, y); }
  // Pixels of the current layer that are not black.
  std::vector<POINT> Lit() {
    std::vector<POINT> lit;
    // Rows are the outer loop, so the points come out top to bottom and left to right. Tests rely
    // on that order when they index the result or take its front and back.
    for (int y = 0; y < cg->height; ++y)
      for (int x = 0; x < cg->width; ++x)
        if (At(x, y) != kBlack) lit.push_back(POINT{x, y});
    return lit;
  }

  TestWindow window{40, 30};
  TempLog log;
  CKCG* cg = nullptr;
};

TEST_F(GraphicsPrimitives, LinePositionsRoundHalfUp) {
  // Adding 0.5 and truncating gives 2.5 -> 3, 2.4 -> 2 and 10.5 -> 11.
  EXPECT_NE(cg->_moveto(2.5f, 2.4f), 0);
  EXPECT_NE(cg->_lineto(10.5f, 2.4f), 0);
  std::vector<POINT> lit = Lit();
  ASSERT_EQ(lit.size(), 8u);  // columns 3 to 10, the end point not drawn
  for (size_t i = 0; i < lit.size(); ++i) {
    EXPECT_EQ(lit[i].x, static_cast<LONG>(3 + i));
    EXPECT_EQ(lit[i].y, 2);
  }
  // The current position moves to the end point at column 11 even though that pixel stays black.
  POINT at;
  GetCurrentPositionEx(cg->hdcLayer, &at);
  EXPECT_EQ(at.x, 11);
  EXPECT_EQ(at.y, 2);

  // -0.7 truncates to 0 after adding 0.5; the C2DPos forms agree with the float forms.
  cg->_moveto(C2DPos(-0.7f, 5.49f));
  GetCurrentPositionEx(cg->hdcLayer, &at);
  EXPECT_EQ(at.x, 0);
  EXPECT_EQ(at.y, 5);
  // 8.5 becomes 9, so the line runs down from row 5 and lights rows 5 to 8.
  cg->_lineto(C2DPos(0.0f, 8.5f));
  GetCurrentPositionEx(cg->hdcLayer, &at);
  EXPECT_EQ(at.y, 9);
  EXPECT_NE(At(0, 8), kBlack);
  EXPECT_EQ(At(0, 9), kBlack);
}

TEST_F(GraphicsPrimitives, FloatRectanglesTruncate) {
  // Truncation turns 0.9 into 0 and 10.9 into 10, filling 0 to 9 both ways. Rounding as the lines
  // do would give 1 to 10 instead, so the loop tells the two apart.
  const float rc[4] = {0.9f, 0.9f, 10.9f, 10.9f};
  EXPECT_NE(cg->_fill_rect(rc, RGB(0, 255, 0)), 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x)
      ASSERT_EQ(At(x, y), (x < 10 && y < 10) ? RGB(0, 255, 0) : kBlack) << x << "," << y;

  // Right and bottom are exclusive: columns 20 to 22 and rows 20 to 21 are filled.
  RECT r = {20, 20, 23, 22};
  EXPECT_NE(cg->_fill_rect(&r, RGB(1, 2, 3)), 0);
  EXPECT_EQ(At(22, 21), RGB(1, 2, 3));
  EXPECT_EQ(At(23, 21), kBlack);
  EXPECT_EQ(At(22, 22), kBlack);

  // With no brush the fill must report 0 and leave the colour of the previous fill in place.
  PlxFailNext("CreateSolidBrush", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(cg->_fill_rect(&r, RGB(9, 9, 9)), 0);
  PlxFaultReset();
  EXPECT_EQ(At(21, 21), RGB(1, 2, 3));
}

TEST_F(GraphicsPrimitives, ClearPaintsTheWholeLayerWithTheBackground) {
  EXPECT_NE(cg->_clear(), 0);
  // Red and blue are equal in this colour, so the comparison does not depend on their byte order.
  std::vector<DWORD> pixels = ReadBitmap(cg->layers.Item(0)->hbm, cg->width, cg->height);
  for (DWORD p : pixels) ASSERT_EQ(p, 0x00FF00FFu);
}

TEST_F(GraphicsPrimitives, PolygonAndPolylineNeedTwoPositions) {
  CKTable<C2DPos> none;
  CKTable<C2DPos> one;
  one.Add(C2DPos(3.0f, 3.0f));
  // Too few positions means a 0 result, one log line giving the count, and no pixel touched.
  EXPECT_EQ(cg->_polygon(one), 0);
  EXPECT_EQ(cg->_polygon(none), 0);
  EXPECT_EQ(cg->_polyline(one), 0);
  EXPECT_TRUE(Lit().empty());
  EXPECT_EQ(log.Count("_polygon : apos count (1) < 2"), 1) << log.Text();
  EXPECT_EQ(log.Count("_polygon : apos count (0) < 2"), 1);
  EXPECT_EQ(log.Count("_polyline : apos count (1) < 2"), 1);

  CKTable<C2DPos> two;
  // 1.6 rounds to 2 and 6.4 to 6.
  two.Add(C2DPos(1.6f, 20.0f));
  two.Add(C2DPos(6.4f, 20.0f));
  EXPECT_NE(cg->_polyline(two), 0);
  std::vector<POINT> lit = Lit();
  ASSERT_EQ(lit.size(), 4u);  // (2, 20) to (6, 20), the end excluded
  EXPECT_EQ(lit.front().x, 2);
  EXPECT_EQ(lit.back().x, 5);
}

TEST_F(GraphicsPrimitives, PolygonFillsWithTheBrushAndMatchesGdi) {
  CKTable<C2DPos> tri;
  tri.Add(C2DPos(4.4f, 4.4f));
  tri.Add(C2DPos(20.5f, 4.0f));
  tri.Add(C2DPos(4.0f, 20.6f));
  ASSERT_EQ(cg->_set_brush(RGB(0, 0, 255)), 1);
  EXPECT_NE(cg->_polygon(tri), 0);
  // The pixels must be copied before the layer is cleared for the reference drawing.
  std::vector<DWORD> drawn = ReadBitmap(cg->layers.Item(0)->hbm, cg->width, cg->height);

  cg->_clear(kBlack);
  // The same vertices rounded half up: 4.4 -> 4, 20.5 -> 21, 20.6 -> 21. GDI draws them with the
  // pen and brush still selected in the DC.
  const POINT expected[] = {{4, 4}, {21, 4}, {4, 21}};
  Polygon(cg->hdcLayer, expected, 3);
  EXPECT_EQ(drawn, ReadBitmap(cg->layers.Item(0)->hbm, cg->width, cg->height));
  EXPECT_EQ(At(8, 8), RGB(0, 0, 255));      // inside: the brush
  EXPECT_EQ(At(4, 4), RGB(255, 255, 255));  // the outline: the stock white pen
}

TEST_F(GraphicsPrimitives, SelectionsReplaceAndDeleteThePreviousObject) {
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HPEN green = CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
  // Selecting hands the pen over to the surface. The next selection deletes it, so the test must
  // not delete red itself.
  EXPECT_EQ(cg->_select_object(red), 1);
  EXPECT_EQ(cg->_select_object(green), 1);
  EXPECT_EQ(GetObjectType(red), 0u);  // replaced, so deleted
  EXPECT_EQ(GetCurrentObject(cg->hdcLayer, OBJ_PEN), green);
  EXPECT_EQ(cg->_select_object(nullptr), 0);

  ASSERT_EQ(cg->_set_brush(RGB(7, 8, 9)), 1);
  HGDIOBJ first = GetCurrentObject(cg->hdcLayer, OBJ_BRUSH);
  ASSERT_EQ(cg->_set_brush(RGB(9, 8, 7)), 1);
  EXPECT_EQ(GetObjectType(first), 0u);
  // A failed creation must keep the brush selected before it. The RGB(9, 8, 7) interiors further
  // down depend on that.
  PlxFailNext("CreateSolidBrush", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(cg->_set_brush(RGB(1, 1, 1)), 0);
  PlxFaultReset();

  // The selection belongs to the DC, not to a layer.
  int id = cg->_create_layer(CKCGLayer{});
  cg->_select_layer(id);
  EXPECT_EQ(GetCurrentObject(cg->hdcLayer, OBJ_PEN), green);
  RECT rc = {2, 2, 8, 8};
  EXPECT_NE(cg->_rectangle(&rc), 0);
  EXPECT_EQ(At(2, 2), RGB(0, 255, 0));
  EXPECT_EQ(At(4, 4), RGB(9, 8, 7));
  EXPECT_NE(cg->_ellipse(10, 10, 20, 20), 0);
  EXPECT_EQ(At(15, 15), RGB(9, 8, 7));
}

TEST_F(GraphicsPrimitives, PixelsTextAndColours) {
  // The result is the colour set, or -1 when the point is off the layer. Column 40 is the first
  // one past the right edge.
  EXPECT_EQ(cg->_set_pixel(3, 4, RGB(10, 20, 30)), RGB(10, 20, 30));
  EXPECT_EQ(At(3, 4), RGB(10, 20, 30));
  EXPECT_EQ(cg->_set_pixel(-1, 4, RGB(10, 20, 30)), static_cast<COLORREF>(-1));
  EXPECT_EQ(cg->_set_pixel(40, 4, RGB(10, 20, 30)), static_cast<COLORREF>(-1));

  cg->_set_text_color(RGB(255, 255, 255));
  // The setters return the colour they replace, so each is called twice and the second call must
  // give back the first value.
  EXPECT_EQ(cg->_set_text_color(RGB(255, 0, 0)), RGB(255, 255, 255));
  cg->_set_bk_color(RGB(0, 0, 9));
  EXPECT_EQ(cg->_set_bk_color(kBlack), RGB(0, 0, 9));

  SIZE one{}, two{};
  EXPECT_NE(cg->_get_text_extent("00", 1, &one), 0);
  EXPECT_NE(cg->_get_text_extent("00", 2, &two), 0);
  EXPECT_GT(one.cx, 0);
  // The count, not the terminator, limits what is measured. Two equal digits must be exactly twice
  // as wide as one.
  EXPECT_EQ(two.cx, 2 * one.cx);
  RECT rc = {0, 0, 40, 30};
  EXPECT_EQ(cg->_draw_text("0", 1, &rc, 0), one.cy);
  // The text background was left black above, so lit pixels can come only from the glyph.
  EXPECT_FALSE(Lit().empty());
}

TEST_F(GraphicsPrimitives, DrawMarkFillsRowsFiveToFourteenAndConsumesTheBrush) {
  HBRUSH brush = CreateSolidBrush(RGB(200, 100, 50));
  EXPECT_NE(cg->_draw_mark(10, 18, brush), 0);
  EXPECT_EQ(GetObjectType(brush), 0u);
  std::vector<POINT> lit = Lit();
  // 8 columns by 10 rows. The points are distinct, so this count and the bounds below together
  // prove the block has no gaps.
  EXPECT_EQ(lit.size(), 80u);
  for (const POINT& p : lit) {
    EXPECT_TRUE(p.x >= 10 && p.x < 18 && p.y >= 5 && p.y < 15) << p.x << "," << p.y;
  }
}

}  // namespace
