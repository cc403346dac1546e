// Which pixels each primitive covers, raster operations, blits and DIB transfers.
#include "gdi/raster.h"

#include <algorithm>
#include <map>
#include <memory>
#include <random>

#include "gdi_fixture.h"

using gdi_test::Rows;
using gdi_test::Surface;

namespace {

// Surface pixels are 0x00RRGGBB, while RGB() builds a COLORREF with red in the low byte. RGB(255,
// 0, 0) is therefore 0x0000FF as a COLORREF but reads back as 0xFF0000 here.
constexpr uint32_t kPenPx = 0xFF0000;    // RGB(255, 0, 0)
constexpr uint32_t kBrushPx = 0x0000FF;  // RGB(0, 0, 255)

// '.' background (black), 'P' pen colour, 'B' brush colour, '?' anything else.
std::string Picture(const Surface& s) {
  std::string out;
  auto px = s.Pixels();
  for (int y = 0; y < s.h(); ++y) {
    for (int x = 0; x < s.w(); ++x) {
      uint32_t v = px[static_cast<size_t>(y) * s.w() + x];
      // Pixels are compared by exact value, so a mixed colour shows up as '?', and a pixel painted
      // black cannot be told from one that was left alone.
      out += v == 0 ? '.' : v == kPenPx ? 'P' : v == kBrushPx ? 'B' : '?';
    }
    out += '\n';
  }
  return out;
}

// Selects a pen and brush for a test and deletes them afterwards.
class Tools {
 public:
  // The pen is red and the brush blue, to match kPenPx and kBrushPx. Declare a Tools after the
  // Surface whose DC it uses: the destructor still selects into that DC, so it has to run first.
  Tools(HDC dc, int pen_style, int pen_width, bool hollow_brush = false) : dc_(dc) {
    pen_ = CreatePen(pen_style, pen_width, RGB(255, 0, 0));
    brush_ = hollow_brush ? static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))
                          : CreateSolidBrush(RGB(0, 0, 255));
    old_pen_ = SelectObject(dc, pen_);
    old_brush_ = SelectObject(dc, brush_);
  }
  ~Tools() {
    // The old objects go back in before the deletes, because a pen or brush should not be deleted
    // while a DC still has it selected.
    SelectObject(dc_, old_pen_);
    SelectObject(dc_, old_brush_);
    DeleteObject(pen_);
    DeleteObject(brush_);
  }

 private:
  HDC dc_;
  HPEN pen_;
  HBRUSH brush_;
  HGDIOBJ old_pen_, old_brush_;
};

// The end point is left out, so direction matters: (1,1) to (5,1) lights x = 1 to 4, while the way
// back lights x = 5 down to 2. A line whose two ends coincide therefore lights nothing.
TEST(GdiLine, LightsTheStartAndNeverTheEnd) {
  const struct {
    POINT a, b;
    std::string want;
  } cases[] = {
      {{1, 1}, {5, 1}, Rows({"......", ".PPPP.", "......", "......"})},
      {{5, 1}, {1, 1}, Rows({"......", "..PPPP", "......", "......"})},
      {{1, 0}, {1, 3}, Rows({".P....", ".P....", ".P....", "......"})},
      {{0, 0}, {3, 3}, Rows({"P.....", ".P....", "..P...", "......"})},
      {{3, 3}, {0, 0}, Rows({"......", ".P....", "..P...", "...P.."})},
      // Slope 1/2: the minor coordinate is rounded half up (0, 0.5, 1, 1.5 -> 0, 1, 1, 2).
      {{0, 0}, {4, 2}, Rows({"P.....", ".PP...", "...P..", "......"})},
      {{0, 0}, {6, 1}, Rows({"PPP...", "...PPP", "......", "......"})},
      // Off the bitmap at both ends: only the visible part is drawn.
      {{-3, 2}, {20, 2}, Rows({"......", "......", "PPPPPP", "......"})},
      {{2, 2}, {2, 2}, Rows({"......", "......", "......", "......"})},
  };
  for (const auto& c : cases) {
    Surface s(6, 4);
    Tools t(s.dc, PS_SOLID, 1);
    ASSERT_TRUE(MoveToEx(s.dc, c.a.x, c.a.y, nullptr));
    ASSERT_TRUE(LineTo(s.dc, c.b.x, c.b.y));
    EXPECT_EQ(Picture(s), c.want) << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y;
    POINT p;
    // LineTo must move the current position to the end point although that pixel is not lit, and
    // even when the point is off the bitmap, as (20,2) is.
    GetCurrentPositionEx(s.dc, &p);
    EXPECT_EQ(p.x, c.b.x);
    EXPECT_EQ(p.y, c.b.y);
  }
}

// Thin lines stop before x = 5, but wide ones cover it. Width 2 spans x from 1 to 6 and y from 1
// to 3, which is columns 1 to 5 and rows 1 and 2; width 3 reaches 1.5 each way and so covers
// columns 1 to 6 and rows 1 to 3.
TEST(GdiLine, WidthZeroAndOneDrawOnePixelWiderPensAreCentred) {
  const struct {
    int width;
    std::string want;
  } cases[] = {
      {0, Rows({"........", "........", "..PPP...", "........", "........"})},
      {1, Rows({"........", "........", "..PPP...", "........", "........"})},
      // Round ends reach half the width beyond both end points.
      {2, Rows({"........", ".PPPPP..", ".PPPPP..", "........", "........"})},
      {3, Rows({"........", ".PPPPPP.", ".PPPPPP.", ".PPPPPP.", "........"})},
  };
  for (const auto& c : cases) {
    Surface s(8, 5);
    Tools t(s.dc, PS_SOLID, c.width);
    MoveToEx(s.dc, 2, 2, nullptr);
    LineTo(s.dc, 5, 2);
    EXPECT_EQ(Picture(s), c.want) << "width " << c.width;
  }
}

TEST(GdiLine, WidePolylineCoversItsJointsOnce) {
  Surface s(12, 12, 0xFFFFFF);
  Tools t(s.dc, PS_SOLID, 3);
  SetROP2(s.dc, R2_XORPEN);
  POINT pts[3] = {{2, 2}, {9, 2}, {9, 9}};
  ASSERT_TRUE(Polyline(s.dc, pts, 3));
  // White xor red is cyan; a pixel covered twice would be white again.
  EXPECT_EQ(s.At(9, 2), 0x00FFFFu);
  // (10,3) is 1 pixel from the vertical segment and about 1.41 from the end of the horizontal one,
  // both within the pen's reach of 1.5. Drawing the segments one after the other would xor it
  // twice and turn it white.
  EXPECT_EQ(s.At(10, 3), 0x00FFFFu);
  EXPECT_EQ(s.At(5, 2), 0x00FFFFu);
  EXPECT_EQ(s.At(9, 6), 0x00FFFFu);
  // This pixel lies inside the bend but out of reach of both segments, so it shows that the area
  // between them is not filled.
  EXPECT_EQ(s.At(5, 6), 0xFFFFFFu);
  for (uint32_t v : s.Pixels()) EXPECT_TRUE(v == 0xFFFFFF || v == 0x00FFFF);
}

TEST(GdiLine, PolylineIgnoresTheCurrentPositionAndSkipsItsLastPoint) {
  Surface s(5, 4);
  Tools t(s.dc, PS_SOLID, 1);
  // The position is parked away from all three points, so the check below notices if Polyline
  // starts from it or moves it.
  MoveToEx(s.dc, 4, 3, nullptr);
  POINT pts[3] = {{0, 0}, {3, 0}, {3, 3}};
  ASSERT_TRUE(Polyline(s.dc, pts, 3));
  EXPECT_EQ(Picture(s), Rows({"PPPP.", "...P.", "...P.", "....."}));
  POINT p;
  GetCurrentPositionEx(s.dc, &p);
  EXPECT_EQ(p.x, 4);
  EXPECT_EQ(p.y, 3);
  // Clearing the last error first makes sure that the code read afterwards was set by the failing
  // call and is not left over from an earlier one. The same pattern is used in the tests below.
  SetLastError(0);
  EXPECT_FALSE(Polyline(s.dc, pts, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(Polyline(s.dc, nullptr, 3));
}

TEST(GdiFill, FillRectIsHalfOpen) {
  Surface s(5, 4);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  // Left and top are included, right and bottom are not: {1, 1, 4, 3} covers x = 1 to 3 and y = 1
  // to 2.
  RECT r{1, 1, 4, 3};
  EXPECT_NE(FillRect(s.dc, &r, blue), 0);
  EXPECT_EQ(Picture(s), Rows({".....", ".BBB.", ".BBB.", "....."}));
  // Empty and inverted rectangles draw nothing; a rectangle reaching outside is clipped.
  RECT nothing[] = {{2, 2, 2, 4}, {3, 1, 1, 3}, {0, 3, 5, 3}};
  s.Fill(0);
  // Drawing nothing still counts as success here, so the result has to be nonzero. {3, 1, 1, 3}
  // shows that FillRect does not swap inverted corners, whereas Rectangle accepts them in any
  // order.
  for (const RECT& e : nothing) EXPECT_NE(FillRect(s.dc, &e, blue), 0);
  EXPECT_EQ(Picture(s), Rows({".....", ".....", ".....", "....."}));
  RECT wide{-10, 3, 100, 100};
  EXPECT_NE(FillRect(s.dc, &wide, blue), 0);
  EXPECT_EQ(Picture(s), Rows({".....", ".....", ".....", "BBBBB"}));
  // The hollow brush fills nothing but succeeds; a bad brush fails.
  EXPECT_NE(FillRect(s.dc, &r, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))), 0);
  EXPECT_EQ(s.At(2, 2), 0u);
  // From here on blue serves as an invalid handle, so this must stay after its last real use. The
  // null rectangle below is paired with a valid stock brush, which leaves the rectangle as the
  // only thing wrong.
  DeleteObject(blue);
  SetLastError(0);
  EXPECT_EQ(FillRect(s.dc, &r, blue), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(FillRect(s.dc, nullptr, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
}

TEST(GdiFill, SystemColourBrushValues) {
  Surface s(1, 1);
  RECT r{0, 0, 1, 1};
  const int indices[] = {COLOR_WINDOW, COLOR_BTNFACE, COLOR_WINDOWTEXT, COLOR_HIGHLIGHT};
  for (int i : indices) {
    s.Fill(0x123456);
    // GDI accepts a system colour index plus one in place of a brush handle. The added one keeps
    // index 0 from looking like a null handle; COLOR_WINDOW, which is 5, is passed as 6.
    EXPECT_NE(FillRect(s.dc, &r, reinterpret_cast<HBRUSH>(static_cast<intptr_t>(i + 1))), 0);
    COLORREF c = GetSysColor(i);
    EXPECT_EQ(GetPixel(s.dc, 0, 0), c) << i;
    // The pixel is overwritten again so that the GetSysColorBrush check cannot pass on what the
    // fill before it left behind.
    s.Fill(0x123456);
    EXPECT_NE(FillRect(s.dc, &r, GetSysColorBrush(i)), 0);
    EXPECT_EQ(GetPixel(s.dc, 0, 0), c) << i;
  }
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_TRUE(DeleteObject(GetSysColorBrush(COLOR_WINDOW)));  // shared: a harmless no-op
  // The brush must still paint after the DeleteObject above, since other callers hold the same
  // shared handle.
  EXPECT_NE(FillRect(s.dc, &r, GetSysColorBrush(COLOR_WINDOW)), 0);
}

// For (1,1)-(5,4) the outline runs along x = 1 and 4 and y = 1 and 3, leaving x = 2 and 3 of row 2
// to the brush. With a null pen the fill stops one pixel earlier, at x = 3 and y = 2.
TEST(GdiShapes, RectangleExcludesRightAndBottom) {
  const struct {
    const char* what;
    int pen_style;
    int pen_width;
    bool hollow;
    std::string want;
  } cases[] = {
      {"pen and brush", PS_SOLID, 1, false,
       Rows({"......", ".PPPP.", ".PBBP.", ".PPPP.", "......"})},
      {"null pen: one narrower and shorter", PS_NULL, 1, false,
       Rows({"......", ".BBB..", ".BBB..", "......", "......"})},
      {"null brush: outline only", PS_SOLID, 0, true,
       Rows({"......", ".PPPP.", ".P..P.", ".PPPP.", "......"})},
  };
  for (const auto& c : cases) {
    Surface s(6, 5);
    Tools t(s.dc, c.pen_style, c.pen_width, c.hollow);
    ASSERT_TRUE(Rectangle(s.dc, 1, 1, 5, 4)) << c.what;
    EXPECT_EQ(Picture(s), c.want) << c.what;
  }
  // Corners given in any order describe the same rectangle.
  Surface a(6, 5), b(6, 5);
  {
    // The corners have to be put in order before the right and bottom edges are excluded.
    // Otherwise (5,4)-(1,1) would leave out column 1 and row 1 instead of column 5 and row 4.
    Tools ta(a.dc, PS_SOLID, 1), tb(b.dc, PS_SOLID, 1);
    Rectangle(a.dc, 1, 1, 5, 4);
    Rectangle(b.dc, 5, 4, 1, 1);
  }
  EXPECT_EQ(a.Pixels(), b.Pixels());
}

TEST(GdiShapes, EllipseStaysInsideItsBoxAndTouchesEveryEdge) {
  Surface s(5, 5);
  {
    Tools t(s.dc, PS_SOLID, 1);
    ASSERT_TRUE(Ellipse(s.dc, 0, 0, 5, 5));
  }
  EXPECT_EQ(Picture(s), Rows({".PPP.", "PBBBP", "PBBBP", "PBBBP", ".PPP."}));

  // The boxes mix odd and even sizes and include one that is a single pixel wide and one that is a
  // single pixel high, where rounding could easily lose the shape or push it outside.
  const struct {
    int l, t, r, b;
  } boxes[] = {{1, 1, 9, 6}, {0, 0, 12, 12}, {2, 3, 3, 9}, {1, 1, 11, 2}, {3, 2, 10, 11}};
  for (const auto& box : boxes) {
    // Both pens must give the same extent: unlike Rectangle, an ellipse drawn with the null pen is
    // not one pixel smaller, so its fill alone has to reach box.r - 1 and box.b - 1.
    for (int pen : {PS_SOLID, PS_NULL}) {
      Surface e(14, 14);
      Tools t(e.dc, pen, 1);
      ASSERT_TRUE(Ellipse(e.dc, box.l, box.t, box.r, box.b));
      auto px = e.Pixels();
      // The starting values lie outside the 14x14 surface, so an ellipse that draws nothing fails
      // the edge checks below.
      int minx = 99, maxx = -1, miny = 99, maxy = -1;
      for (int y = 0; y < 14; ++y) {
        for (int x = 0; x < 14; ++x) {
          if (px[y * 14 + x] == 0) continue;
          minx = std::min(minx, x);
          maxx = std::max(maxx, x);
          miny = std::min(miny, y);
          maxy = std::max(maxy, y);
          // Mirror symmetry about the box's centre.
          int mx = box.l + box.r - 1 - x, my = box.t + box.b - 1 - y;
          // The mirror column of x is l + r - 1 - x, because the box covers l to r - 1. With l = 1
          // and r = 9, column 1 pairs with column 8.
          EXPECT_NE(px[y * 14 + mx], 0u) << box.l << "," << box.t << " " << x << "," << y;
          EXPECT_NE(px[my * 14 + x], 0u) << box.l << "," << box.t << " " << x << "," << y;
        }
      }
      EXPECT_EQ(minx, box.l);
      EXPECT_EQ(maxx, box.r - 1);
      EXPECT_EQ(miny, box.t);
      EXPECT_EQ(maxy, box.b - 1);
    }
  }
}

TEST(GdiShapes, PolygonSamplesPixelCentres) {
  Surface s(6, 5);
  {
    // Fill only, to see the fill rule alone.
    HPEN old = static_cast<HPEN>(SelectObject(s.dc, GetStockObject(NULL_PEN)));
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ ob = SelectObject(s.dc, blue);
    POINT square[4] = {{1, 1}, {5, 1}, {5, 4}, {1, 4}};
    ASSERT_TRUE(Polygon(s.dc, square, 4));
    EXPECT_EQ(Picture(s), Rows({"......", ".BBBB.", ".BBBB.", ".BBBB.", "......"}));
    s.Fill(0);
    // A pixel is filled when its centre is inside. In row 0 the centre line y = 0.5 meets the
    // slanted edge at x = 5.4, so centres 0.5 to 4.5 give five pixels; in row 4 the edge is at
    // 0.6, which leaves one.
    POINT tri[3] = {{0, 0}, {6, 0}, {0, 5}};
    ASSERT_TRUE(Polygon(s.dc, tri, 3));
    EXPECT_EQ(Picture(s), Rows({"BBBBB.", "BBBB..", "BBB...", "BB....", "B....."}));
    SelectObject(s.dc, ob);
    SelectObject(s.dc, old);
    DeleteObject(blue);
  }
  // With a pen the outline goes through the vertices, so the right and bottom vertex
  // columns are drawn too.
  s.Fill(0);
  Tools t(s.dc, PS_SOLID, 1);
  POINT square[4] = {{1, 1}, {4, 1}, {4, 3}, {1, 3}};
  ASSERT_TRUE(Polygon(s.dc, square, 4));
  EXPECT_EQ(Picture(s), Rows({"......", ".PPPP.", ".PBBP.", ".PPPP.", "......"}));
  EXPECT_FALSE(Polygon(s.dc, square, 1));
}

// Triangles that share edges (a fan and its neighbours) cover each pixel exactly once,
// and together cover what the whole outline covers.
TEST(GdiShapes, PolygonsSharingEdgesCoverEachPixelOnce) {
  const int W = 40, H = 40;
  // The fixed seed makes a failing trial repeatable on the same standard library.
  std::mt19937 rng(1234);
  // Each polygon gets a black surface of its own, so the nonzero pixels of the result are exactly
  // what that polygon covered. The null pen matters: an outline would spill over onto the
  // neighbours and be counted twice.
  auto draw = [&](const POINT* pts, int n) {
    Surface s(W, H);
    HGDIOBJ op = SelectObject(s.dc, GetStockObject(NULL_PEN));
    HGDIOBJ ob = SelectObject(s.dc, GetStockObject(WHITE_BRUSH));
    Polygon(s.dc, pts, n);
    SelectObject(s.dc, op);
    SelectObject(s.dc, ob);
    return s.Pixels();
  };
  for (int trial = 0; trial < 10; ++trial) {
    // A jittered grid, each cell cut into two triangles; it reaches past the bitmap.
    std::uniform_int_distribution<int> jitter(-2, 2);  // keeps every cell convex
    // Nodes lie at i * 10 - 5, shifted by at most 2, so the first is between -7 and -3 and the
    // last between 43 and 47. Both are outside the 40-pixel bitmap, which brings clipping into the
    // test as well.
    POINT grid[6][6];
    for (int j = 0; j < 6; ++j) {
      for (int i = 0; i < 6; ++i)
        grid[j][i] = POINT{i * 10 - 5 + jitter(rng), j * 10 - 5 + jitter(rng)};
    }
    std::vector<int> count(W * H, 0);
    for (int j = 0; j < 5; ++j) {
      for (int i = 0; i < 5; ++i) {
        // The two triangles share the diagonal from grid[j][i] to grid[j + 1][i + 1] and run along
        // it in opposite directions. A centre exactly on that line must go to one of them,
        // whichever way the edge is listed.
        POINT t1[3] = {grid[j][i], grid[j][i + 1], grid[j + 1][i + 1]};
        POINT t2[3] = {grid[j][i], grid[j + 1][i + 1], grid[j + 1][i]};
        for (const POINT* t : {t1, t2}) {
          auto px = draw(t, 3);
          for (int k = 0; k < W * H; ++k) count[k] += px[k] != 0;
        }
      }
    }
    // Inside the grid's inner cells every pixel is covered exactly once.
    for (int y = 10; y < 30; ++y) {
      for (int x = 10; x < 30; ++x)
        ASSERT_EQ(count[y * W + x], 1) << trial << ": " << x << "," << y;
    }
    // Over the whole bitmap only double coverage is ruled out; the check for gaps is limited to
    // the middle square above.
    for (int k = 0; k < W * H; ++k) ASSERT_LE(count[k], 1) << trial << ": pixel " << k;

    // A fan of triangles around the centre of a star-shaped ring tiles the ring's polygon.
    std::vector<POINT> ring;
    // The angle grows by 40 degrees per point and the radius stays between 8 and 23, so the ring
    // goes once round (20,20) and the fan triangles do not overlap. Radii above 20 can take it
    // past the bitmap's edge.
    for (int k = 0; k < 9; ++k) {
      double a = k * 2 * 3.14159265358979 / 9 + trial;
      double r = 8 + static_cast<double>(rng() % 16);
      ring.push_back(
          POINT{static_cast<LONG>(20 + r * std::cos(a)), static_cast<LONG>(20 + r * std::sin(a))});
    }
    std::vector<int> fan(W * H, 0);
    for (size_t k = 0; k < ring.size(); ++k) {
      // The modulo closes the ring: the last triangle joins ring[8] back to ring[0].
      POINT tri[3] = {POINT{20, 20}, ring[k], ring[(k + 1) % ring.size()]};
      auto px = draw(tri, 3);
      for (int i = 0; i < W * H; ++i) fan[i] += px[i] != 0;
    }
    auto whole = draw(ring.data(), static_cast<int>(ring.size()));
    for (int i = 0; i < W * H; ++i) {
      ASSERT_EQ(fan[i], whole[i] != 0 ? 1 : 0) << "trial " << trial << " pixel " << i;
    }
  }
}

TEST(GdiShapes, StarFillModes) {
  // Each point is joined to one that is not its neighbour, so the outline crosses itself and winds
  // twice round the centre. Two crossings are even, hence outside for ALTERNATE, while a winding
  // number of 2 is nonzero, hence inside for WINDING.
  POINT star[5] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
  Surface alt(21, 20), wind(21, 20);
  for (Surface* s : {&alt, &wind}) {
    SelectObject(s->dc, GetStockObject(NULL_PEN));
    SelectObject(s->dc, GetStockObject(WHITE_BRUSH));
  }
  // The return value is the previous mode, so this also checks that a new DC starts in ALTERNATE.
  EXPECT_EQ(SetPolyFillMode(wind.dc, WINDING), ALTERNATE);
  ASSERT_TRUE(Polygon(alt.dc, star, 5));
  ASSERT_TRUE(Polygon(wind.dc, star, 5));
  EXPECT_EQ(alt.At(10, 10), 0u);          // the centre pentagon is a hole
  EXPECT_EQ(wind.At(10, 10), 0xFFFFFFu);  // ... but filled by winding
  EXPECT_EQ(alt.At(10, 3), 0xFFFFFFu);    // the top point is filled either way
  EXPECT_EQ(wind.At(10, 3), 0xFFFFFFu);
  for (Surface* s : {&alt, &wind}) {
    SelectObject(s->dc, GetStockObject(BLACK_PEN));
  }
}

TEST(GdiShapes, ROP2AppliesToPenAndBrushOncePerPixel) {
  Surface s(6, 5, 0xFFFFFF);
  Tools t(s.dc, PS_SOLID, 1);
  EXPECT_EQ(SetROP2(s.dc, R2_XORPEN), R2_COPYPEN);
  Rectangle(s.dc, 1, 1, 5, 4);
  // White xor red = cyan on the outline, white xor blue = yellow inside; nothing twice.
  auto px = s.Pixels();
  EXPECT_EQ(px[1 * 6 + 1], 0x00FFFFu);
  EXPECT_EQ(px[2 * 6 + 2], 0xFFFF00u);
  EXPECT_EQ(px[0], 0xFFFFFFu);
  // This relies on R2_XORPEN still being set. The outline and the interior must cover the same
  // pixels as before, or some would not return to white.
  Rectangle(s.dc, 1, 1, 5, 4);
  for (uint32_t v : s.Pixels()) EXPECT_EQ(v, 0xFFFFFFu);  // xor twice restores
  // 0 is not a ROP2 mode, and since the function normally returns the previous mode, a return of 0
  // means failure.
  EXPECT_EQ(SetROP2(s.dc, 0), 0);
}

TEST(GdiPixel, SetPixelReturnsWhatWasStored) {
  Surface s(3, 2);
  EXPECT_EQ(SetPixel(s.dc, 2, 1, RGB(10, 20, 30)), RGB(10, 20, 30));
  EXPECT_EQ(GetPixel(s.dc, 2, 1), RGB(10, 20, 30));
  EXPECT_EQ(s.At(2, 1), 0x0A141Eu);
  // The high byte of a COLORREF is not a colour.
  EXPECT_EQ(SetPixel(s.dc, 0, 0, 0xFF000080), RGB(0x80, 0, 0));
  // The surface is 3x2, so x = 3 and y = 2 are the first positions past its edges, and -1 is the
  // last one before them.
  const POINT outside[] = {{-1, 0}, {3, 0}, {0, 2}, {0, -1}};
  for (const POINT& p : outside) {
    EXPECT_EQ(SetPixel(s.dc, p.x, p.y, 0), static_cast<COLORREF>(-1));
    EXPECT_EQ(GetPixel(s.dc, p.x, p.y), static_cast<COLORREF>(CLR_INVALID));
  }
  // A monochrome bitmap stores the nearest of black and white.
  HDC dc = CreateCompatibleDC(nullptr);
  // A new memory DC has a 1x1 monochrome bitmap selected, so a bitmap compatible with it is
  // monochrome too. Creating it from a colour surface's DC would give a colour bitmap.
  HBITMAP mono = CreateCompatibleBitmap(dc, 2, 1);
  HGDIOBJ old = SelectObject(dc, mono);
  EXPECT_EQ(SetPixel(dc, 0, 0, RGB(200, 200, 200)), RGB(255, 255, 255));
  EXPECT_EQ(SetPixel(dc, 1, 0, RGB(40, 40, 90)), RGB(0, 0, 0));
  SelectObject(dc, old);
  DeleteObject(mono);
  DeleteDC(dc);
}

// The boolean function of a ternary operation, computed bit by bit from its index.
uint32_t Expected(uint8_t f, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  for (int bit = 0; bit < 24; ++bit) {
    // The pattern supplies bit 2 of the index, the source bit 1 and the destination bit 0. For
    // 0xCC with p = 0, s = 1, d = 0 the index is 2, and bit 2 of 0xCC is 1, so the result follows
    // the source.
    int i = (((p >> bit) & 1) << 2) | (((s >> bit) & 1) << 1) | ((d >> bit) & 1);
    r |= ((f >> i) & 1u) << bit;
  }
  return r;
}

class GdiRasterOps : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter picks the writer for the test. The setting outlives the test object, so TearDown
  // switches it back to keep it from leaking into the tests that run next.
  void SetUp() override { plx::gdi::set_reference_writer(GetParam()); }
  void TearDown() override { plx::gdi::set_reference_writer(false); }
};

TEST_P(GdiRasterOps, All256MatchTheirBitwiseDefinition) {
  const int N = 64;
  std::mt19937 rng(99);
  std::vector<uint32_t> src(N), dst(N);
  for (int i = 0; i < N; ++i) {
    src[i] = rng() & 0xFFFFFF;
    dst[i] = rng() & 0xFFFFFF;
  }
  src[0] = 0xCCCCCC;  // with P = 0xF0F0F0 and D = 0xAAAAAA the result is the index itself
  dst[0] = 0xAAAAAA;
  Surface s(N, 1), d(N, 1);
  s.Write(src);
  const COLORREF pat[] = {RGB(0xF0, 0xF0, 0xF0), RGB(0x12, 0xA5, 0x7E)};
  for (COLORREF pc : pat) {
    HBRUSH brush = CreateSolidBrush(pc);
    HGDIOBJ old = SelectObject(d.dc, brush);
    // The pattern is rebuilt in the pixel layout, as Expected combines it bit by bit with surface
    // pixels: RGB(0x12, 0xA5, 0x7E) becomes 0x12A57E.
    uint32_t p = (GetRValue(pc) << 16) | (GetGValue(pc) << 8) | GetBValue(pc);
    for (int f = 0; f < 256; ++f) {
      // Each operation overwrites the destination, so it is reloaded every time; the source is
      // only read and needs writing once.
      d.Write(dst);
      // Only the index in bits 16 to 23 is set and the low word stays zero, so the operation has
      // to be chosen from the index alone.
      DWORD rop = static_cast<DWORD>(f) << 16;
      ASSERT_TRUE(BitBlt(d.dc, 0, 0, N, 1, s.dc, 0, 0, rop)) << f;
      auto got = d.Pixels();
      for (int i = 0; i < N; ++i) {
        ASSERT_EQ(got[i], Expected(static_cast<uint8_t>(f), p, src[i], dst[i]))
            << "rop " << f << " pixel " << i;
      }
      if (pc == RGB(0xF0, 0xF0, 0xF0)) {
        // In each byte, bit k of 0xF0, 0xCC and 0xAA together spells the number k, so result bit k
        // is bit k of f. The multiplication repeats f in all three colour bytes: 0x5A gives
        // 0x5A5A5A.
        ASSERT_EQ(got[0], 0x010101u * f) << f;
      }
    }
    SelectObject(d.dc, old);
    DeleteObject(brush);
  }
  // The named codes carry the right indices.
  EXPECT_EQ((SRCCOPY >> 16) & 0xFF, 0xCCu);
  EXPECT_EQ((PATINVERT >> 16) & 0xFF, 0x5Au);
  EXPECT_EQ((MERGEPAINT >> 16) & 0xFF, 0xBBu);
}

INSTANTIATE_TEST_SUITE_P(FastAndReference, GdiRasterOps, ::testing::Values(false, true));

// Draws a scene that exercises every fast path and returns its pixels.
std::vector<uint32_t> Scene(bool reference) {
  // The writer is chosen before anything is drawn, so the surfaces are filled and painted entirely
  // by the path under test.
  plx::gdi::set_reference_writer(reference);
  Surface a(50, 40, 0x203040), b(50, 40);
  HBRUSH br = CreateSolidBrush(RGB(9, 99, 199));
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(250, 1, 2));
  SelectObject(b.dc, br);
  SelectObject(b.dc, pen);
  RECT r{3, 4, 40, 30};
  FillRect(a.dc, &r, br);
  SelectObject(a.dc, pen);
  Ellipse(a.dc, 5, 5, 30, 25);
  const DWORD rops[] = {SRCCOPY,   PATCOPY, BLACKNESS, WHITENESS,  DSTINVERT, PATINVERT,
                        SRCINVERT, SRCAND,  SRCPAINT,  NOTSRCCOPY, 0x00AA0029};
  int x = 0;
  for (DWORD rop : rops) {
    // Each 20x20 block lands 3 pixels to the right of the one before and partly over it, so later
    // operations combine with earlier results and a difference in one can carry into the next. The
    // last block, at x = 30, ends exactly at the right edge of b.
    BitBlt(b.dc, x, x / 2, 20, 20, a.dc, 10, 5, rop);
    x += 3;
  }
  // Source and destination overlap within one bitmap, shifted by a single pixel, so a path that
  // copies in the wrong order would smear the picture.
  BitBlt(b.dc, 1, 1, 30, 30, b.dc, 0, 0, SRCCOPY);
  RECT t{0, 0, 50, 20};
  SetTextColor(b.dc, RGB(0, 255, 0));
  DrawTextA(b.dc, "Fast=slow", -1, &t, DT_CENTER);
  auto px = b.Pixels();
  // Stock objects replace the pen and brush in both DCs, so that neither is still selected when it
  // is deleted.
  SelectObject(a.dc, GetStockObject(BLACK_PEN));
  SelectObject(b.dc, GetStockObject(BLACK_PEN));
  SelectObject(b.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(br);
  DeleteObject(pen);
  plx::gdi::set_reference_writer(false);
  return px;
}

TEST(GdiFastPath, GivesExactlyWhatTheReferencePathGives) {
  EXPECT_EQ(Scene(false), Scene(true));
}

// Keyed copies (straight, stretched, within one bitmap, from and onto a window's
// framebuffer) and whole-frame DIB reads and writes, on rows that are no multiple of the
// wide loops' step, with foreign high bytes wherever a source can hold them. Returns what
// every destination holds afterwards.
std::vector<uint32_t> KeyedAndDibScene(bool reference) {
  plx::gdi::set_reference_writer(reference);
  const int w = 37, h = 9;
  // This is the pixel form of RGB(0x10, 0x20, 0x30), the key passed to the copies below; the two
  // must change together.
  const uint32_t key = 0x102030;
  std::mt19937 rng(7);
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  // Roughly a third of the pixels take the key, in random places, so skipped and copied pixels
  // alternate in runs of varying length.
  for (uint32_t& p : pixels) p = rng() % 3 == 0 ? key : rng() & 0x00FFFFFF;
  std::vector<uint32_t> out;
  auto keep = [&out](const std::vector<uint32_t>& px) {
    out.insert(out.end(), px.begin(), px.end());
  };
  {
    Surface src(w, h), dst(w + 5, h + 3, 0x00ABCDEF);
    src.Write(pixels);
    TransparentBlt(dst.dc, 2, 1, w, h, src.dc, 0, 0, w, h, RGB(0x10, 0x20, 0x30));
    // Here 30x7 source pixels are stretched to 42x12, neither a whole multiple, starting at an
    // offset in the source.
    TransparentBlt(dst.dc, 0, 0, w + 5, h + 3, src.dc, 3, 1, w - 7, h - 2, RGB(0x10, 0x20, 0x30));
    keep(dst.Pixels());
    // The key is now dst's own background, so only pixels drawn by the two copies above move,
    // within a single bitmap and onto an overlapping area.
    TransparentBlt(dst.dc, 1, 2, w - 3, h - 1, dst.dc, 0, 0, w - 3, h - 1, RGB(0xAB, 0xCD, 0xEF));
    keep(dst.Pixels());
  }
  // A framebuffer holds whatever its owner put there, high bytes included.
  auto fb = std::make_shared<gdi_test::FakeFramebuffer>(w, h);
  for (size_t i = 0; i < pixels.size(); ++i)
    fb->pixels()[i] = pixels[i] | (static_cast<uint32_t>(i * 37) << 24);
  HDC wnd = plx::CreateTargetDC(fb);
  {
    Surface dst(w, h, 0x00777777);
    TransparentBlt(dst.dc, 0, 0, w, h, wnd, 0, 0, w, h, RGB(0x10, 0x20, 0x30));
    keep(dst.Pixels());
    TransparentBlt(wnd, 4, 0, w - 4, h, dst.dc, 0, 0, w - 4, h, RGB(0x77, 0x77, 0x77));
    keep(fb->pixels());
    // A copy onto the window that changes a few pixels of some rows: the reported rectangle
    // spans exactly the pixels that changed.
    BitBlt(wnd, 0, 0, w, h, dst.dc, 0, 0, SRCCOPY);
    // The copy just before made the window equal to dst, so only these four pixels differ when it
    // is repeated. They sit near both ends of a row, in the middle of one and in the last row.
    for (POINT p : {POINT{3, 1}, POINT{29, 1}, POINT{17, 4}, POINT{30, 8}}) {
      SetPixel(dst.dc, p.x, p.y, RGB(1, 2, 3));
    }
    // Reports from the earlier copies are dropped. The rectangles that follow go into the result,
    // so both writers have to agree on what they report as well as on the pixels.
    fb->reports.clear();
    BitBlt(wnd, 0, 0, w, h, dst.dc, 0, 0, SRCCOPY);
    keep(fb->pixels());
    for (const RECT& r : fb->reports)
      keep({uint32_t(r.left), uint32_t(r.top), uint32_t(r.right), uint32_t(r.bottom)});
    std::vector<uint32_t> dib(pixels.size());
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{40, w, h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    GetDIBits(dst.dc, dst.bm, 0, h, dib.data(), &bi, DIB_RGB_COLORS);
    keep(dib);
    // This bitmap is the framebuffer itself, so the DIB read runs over a source whose pixels can
    // carry high bytes, unlike the read from dst.bm above.
    HBITMAP window_bitmap = static_cast<HBITMAP>(GetCurrentObject(wnd, OBJ_BITMAP));
    GetDIBits(dst.dc, window_bitmap, 0, h, dib.data(), &bi, DIB_RGB_COLORS);
    keep(dib);
    // Every source pixel gets a high byte of 0xFF, so this shows whether both writers treat it
    // alike when storing a whole frame.
    for (size_t i = 0; i < dib.size(); ++i) dib[i] = pixels[i] | 0xFF000000u;
    SetDIBits(dst.dc, dst.bm, 0, h, dib.data(), &bi, DIB_RGB_COLORS);
    keep(dst.Pixels());
  }
  // dst has gone out of scope by now, so nothing uses the window's DC any more when it is deleted.
  plx::DeleteTargetDC(wnd);
  plx::gdi::set_reference_writer(false);
  return out;
}

TEST(GdiFastPath, KeyedCopiesAndDibTransfersGiveWhatTheReferenceGives) {
  std::vector<uint32_t> fast = KeyedAndDibScene(false), reference = KeyedAndDibScene(true);
  // The sizes come first because the loop indexes both vectors, and the lengths differ if the two
  // runs report a different number of rectangles.
  ASSERT_EQ(fast.size(), reference.size());
  for (size_t i = 0; i < fast.size(); ++i) ASSERT_EQ(fast[i], reference[i]) << i;
  // The scene is not trivially the same either way: its key was left out somewhere.
  EXPECT_NE(std::count(fast.begin(), fast.end(), 0x00ABCDEFu), 0);
}

TEST(GdiBlit, OverlappingBlitReadsTheSourceFirst) {
  // One pass moves the block down and right, the other up and left. A copy in a fixed order would
  // overwrite source rows before reading them in one of the two directions.
  for (int dir : {1, -1}) {
    Surface s(8, 8);
    std::vector<uint32_t> px(64);
    for (int i = 0; i < 64; ++i) px[i] = static_cast<uint32_t>(i + 1);
    s.Write(px);
    int dx = dir, dy = 2 * dir;
    ASSERT_TRUE(BitBlt(s.dc, 2 + dx, 2 + dy, 4, 4, s.dc, 2, 2, SRCCOPY));
    auto got = s.Pixels();
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        bool inside = x >= 2 + dx && x < 6 + dx && y >= 2 + dy && y < 6 + dy;
        // For dir = 1 the block starts at (3,4), whose value comes from (2,2), which is px[18] =
        // 19. Every pixel has its own value, so any misplaced read shows.
        uint32_t want = inside ? px[(y - dy) * 8 + (x - dx)] : px[y * 8 + x];
        EXPECT_EQ(got[y * 8 + x], want) << dir << " " << x << "," << y;
      }
    }
  }
}

TEST(GdiBlit, ClipsToBothBitmaps) {
  Surface src(4, 4, 0x111111), dst(6, 6);
  // The block hangs off the source's left/top and the destination's right/bottom.
  ASSERT_TRUE(BitBlt(dst.dc, 3, 3, 5, 5, src.dc, -2, -1, SRCCOPY));
  // Source x = -2 means the first two columns have no source, so valid data starts at x = 5, the
  // last column. Likewise y = -1 drops one row and leaves rows 4 and 5, which gives two pixels in
  // all.
  EXPECT_EQ(dst.Mask(), Rows({"......", "......", "......", "......", ".....#", ".....#"}));
  SetLastError(0);
  // A negative size is an error for BitBlt, while the zero size below succeeds without drawing.
  EXPECT_FALSE(BitBlt(dst.dc, 0, 0, -1, 2, src.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 0, 0, src.dc, 0, 0, SRCCOPY));
  // Operations without a source take no source DC.
  EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 2, 1, nullptr, 0, 0, WHITENESS));
  EXPECT_EQ(dst.At(1, 0), 0xFFFFFFu);
  SetLastError(0);
  EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 2, 1, nullptr, 0, 0, SRCCOPY));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(GdiBlit, MonochromeAndColourConvertWithTheDCsColours) {
  Surface colour(3, 1);
  colour.Write({0x00FF00, 0x123456, 0x00FF00});
  HDC mono_dc = CreateCompatibleDC(nullptr);
  HBITMAP mono = CreateCompatibleBitmap(mono_dc, 3, 1);
  HGDIOBJ old = SelectObject(mono_dc, mono);
  // Colour -> mono: the source's bk colour becomes white, everything else black.
  SetBkColor(colour.dc, RGB(0, 255, 0));
  ASSERT_TRUE(BitBlt(mono_dc, 0, 0, 3, 1, colour.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(mono_dc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(mono_dc, 1, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(mono_dc, 2, 0), RGB(255, 255, 255));
  // Mono -> colour: 0 bits take the destination's text colour, 1 bits its bk colour.
  Surface out(3, 1);
  SetTextColor(out.dc, RGB(200, 0, 0));
  SetBkColor(out.dc, RGB(0, 0, 200));
  ASSERT_TRUE(BitBlt(out.dc, 0, 0, 3, 1, mono_dc, 0, 0, SRCCOPY));
  // The mono row is 1, 0, 1, so it becomes background, text, background. Blue 200 is 0x0000C8 and
  // red 200 is 0xC80000, so swapped colours or swapped channels would be noticed.
  EXPECT_EQ(out.Pixels(), (std::vector<uint32_t>{0x0000C8, 0xC80000, 0x0000C8}));
  SelectObject(mono_dc, old);
  DeleteObject(mono);
  DeleteDC(mono_dc);
}

TEST(GdiBlit, StretchBltSamplesNearestAndMirrors) {
  Surface src(2, 2), dst(4, 4);
  src.Write({1, 2, 3, 4});
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(dst.Pixels(), (std::vector<uint32_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
  // A negative source width reads leftwards from the edge at x = 2, so column 1 comes first and
  // then column 0, turning 1, 2 into 2, 1.
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 2, 1, src.dc, 2, 0, -2, 1, SRCCOPY));
  EXPECT_EQ(dst.At(0, 0), 2u);
  EXPECT_EQ(dst.At(1, 0), 1u);
}

TEST(GdiBlit, TransparentBltLeavesOutTheKeyColour) {
  Surface src(3, 2), dst(6, 4, 0x0000FF);
  // The key is a COLORREF (red in the low byte); source pixels are 0x00RRGGBB.
  src.Write({0xFF0080, 0x112233, 0xFF0080, 0x445566, 0xFF0080, 0x778899});
  ASSERT_TRUE(TransparentBlt(dst.dc, 0, 0, 3, 2, src.dc, 0, 0, 3, 2, RGB(255, 0, 128)));
  EXPECT_EQ(dst.At(0, 0), 0x0000FFu);
  EXPECT_EQ(dst.At(1, 0), 0x112233u);
  EXPECT_EQ(dst.At(0, 1), 0x445566u);
  EXPECT_EQ(dst.At(1, 1), 0x0000FFu);
  // Stretched twice as wide and high: every source pixel becomes a 2x2 block.
  dst.Fill(0x0000FF);
  ASSERT_TRUE(TransparentBlt(dst.dc, 0, 0, 6, 4, src.dc, 0, 0, 3, 2, RGB(255, 0, 128)));
  auto px = dst.Pixels();
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      // Halving the destination position gives the source pixel: (5,3) reads (2,1), which is
      // 0x778899. Where the source holds the key, the blue background has to show through.
      uint32_t s = src.At(x / 2, y / 2);
      EXPECT_EQ(px[y * 6 + x], s == 0xFF0080 ? 0x0000FFu : s) << x << "," << y;
    }
  }
  // Each row breaks one dimension. Unlike StretchBlt, TransparentBlt does not mirror, so negative
  // sizes are refused on either side, and so is a zero destination width.
  const struct {
    int wd, hd, ws, hs;
  } bad[] = {{-1, 2, 3, 2}, {3, -2, 3, 2}, {3, 2, -3, 2}, {3, 2, 3, -2}, {0, 2, 3, 2}};
  for (const auto& b : bad) {
    SetLastError(0);
    EXPECT_FALSE(TransparentBlt(dst.dc, 0, 0, b.wd, b.hd, src.dc, 0, 0, b.ws, b.hs, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  SetLastError(0);
  EXPECT_FALSE(TransparentBlt(dst.dc, 0, 0, 3, 2, nullptr, 0, 0, 3, 2, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Describes uncompressed 32-bit rows, with 40 as the header's size in bytes. A positive h means
// the bottom row comes first in the buffer, a negative one the top row.
BITMAPINFO Header32(int w, int h) {
  BITMAPINFO bi{};
  bi.bmiHeader = BITMAPINFOHEADER{40, w, h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  return bi;
}

TEST(GdiDib, RowOrderFollowsTheSignOfTheHeight) {
  Surface s(2, 3);
  std::vector<uint32_t> rows = {0xFF0000, 0xFF0000, 0x00FF00, 0x00FF00, 0x0000FF, 0x0000FF};
  BITMAPINFO up = Header32(2, 3);
  ASSERT_EQ(SetDIBits(s.dc, s.bm, 0, 3, rows.data(), &up, DIB_RGB_COLORS), 3);
  // Bottom-up: buffer row 0 is the bottom line; 0x00FF0000 is pure red.
  EXPECT_EQ(GetPixel(s.dc, 0, 2), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(s.dc, 0, 0), RGB(0, 0, 255));
  BITMAPINFO down = Header32(2, -3);
  std::vector<uint32_t> back(6);
  ASSERT_EQ(GetDIBits(s.dc, s.bm, 0, 3, back.data(), &down, DIB_RGB_COLORS), 3);
  EXPECT_EQ(back,
            (std::vector<uint32_t>{0x0000FF, 0x0000FF, 0x00FF00, 0x00FF00, 0xFF0000, 0xFF0000}));
  // A start line and a count: lines 1..2 of a bottom-up DIB are the middle and top rows.
  std::vector<uint32_t> part(4, 7);
  EXPECT_EQ(GetDIBits(s.dc, s.bm, 1, 5, part.data(), &up, DIB_RGB_COLORS), 2);
  EXPECT_EQ(part, (std::vector<uint32_t>{0x00FF00, 0x00FF00, 0x0000FF, 0x0000FF}));
  std::vector<uint32_t> one = {0xABCDEF, 0x000001};
  EXPECT_EQ(SetDIBits(s.dc, s.bm, 2, 1, one.data(), &up, DIB_RGB_COLORS), 1);
  EXPECT_EQ(s.At(0, 0), 0xABCDEFu);
  EXPECT_EQ(s.At(0, 1), 0x00FF00u);
  // The high byte is not colour and is not stored.
  std::vector<uint32_t> alpha = {0xFF112233, 0x80445566};
  EXPECT_EQ(SetDIBits(s.dc, s.bm, 0, 1, alpha.data(), &down, DIB_RGB_COLORS), 1);
  EXPECT_EQ(s.At(0, 0), 0x112233u);
}

TEST(GdiDib, HeaderQueryAndRefusedFormats) {
  Surface s(5, 3);
  BITMAPINFO q{};
  q.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // With no buffer and a bit count of 0, GetDIBits only fills in the header. The image size is 5 *
  // 3 pixels at 4 bytes each, which is 60.
  ASSERT_NE(GetDIBits(s.dc, s.bm, 0, 0, nullptr, &q, DIB_RGB_COLORS), 0);
  EXPECT_EQ(q.bmiHeader.biWidth, 5);
  EXPECT_EQ(q.bmiHeader.biHeight, 3);
  EXPECT_EQ(q.bmiHeader.biBitCount, 32);
  EXPECT_EQ(q.bmiHeader.biPlanes, 1);
  EXPECT_EQ(q.bmiHeader.biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_EQ(q.bmiHeader.biSizeImage, 60u);

  std::vector<uint32_t> buf(15);
  // Each entry departs in one respect from a header and usage that would be accepted for this 5x3
  // bitmap, so a refusal can be traced to that one field.
  const struct {
    const char* what;
    BITMAPINFOHEADER h;
    UINT usage;
  } bad[] = {
      {"24 bpp", {40, 5, 3, 1, 24, BI_RGB, 0, 0, 0, 0, 0}, DIB_RGB_COLORS},
      {"bit fields", {40, 5, 3, 1, 32, BI_BITFIELDS, 0, 0, 0, 0, 0}, DIB_RGB_COLORS},
      {"palette colours", {40, 5, 3, 1, 32, BI_RGB, 0, 0, 0, 0, 0}, DIB_PAL_COLORS},
      {"short header", {12, 5, 3, 1, 32, BI_RGB, 0, 0, 0, 0, 0}, DIB_RGB_COLORS},
      {"zero height", {40, 5, 0, 1, 32, BI_RGB, 0, 0, 0, 0, 0}, DIB_RGB_COLORS},
      {"negative width", {40, -5, 3, 1, 32, BI_RGB, 0, 0, 0, 0, 0}, DIB_RGB_COLORS},
  };
  for (const auto& b : bad) {
    BITMAPINFO bi{};
    bi.bmiHeader = b.h;
    SetLastError(0);
    EXPECT_EQ(GetDIBits(s.dc, s.bm, 0, 3, buf.data(), &bi, b.usage), 0) << b.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << b.what;
    EXPECT_EQ(SetDIBits(s.dc, s.bm, 0, 3, buf.data(), &bi, b.usage), 0) << b.what;
  }
  // The header is valid here, so each of the three failures comes from the one null argument: the
  // bitmap, the pixel buffer or the header itself.
  BITMAPINFO ok = Header32(5, 3);
  EXPECT_EQ(GetDIBits(s.dc, nullptr, 0, 3, buf.data(), &ok, DIB_RGB_COLORS), 0);
  EXPECT_EQ(SetDIBits(s.dc, s.bm, 0, 3, nullptr, &ok, DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetDIBits(s.dc, s.bm, 0, 3, buf.data(), nullptr, DIB_RGB_COLORS), 0);
}

}  // namespace
