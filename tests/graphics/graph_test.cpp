// The chart surface: mapping, labels, grid lines, series, and the composed frame.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graphics_fixture.h"
#include "kcggraph.h"

using kcgtest::ReadBitmap;
using kcgtest::TempLog;
using kcgtest::TestWindow;

namespace {

class GraphicsChart : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window.hWnd, nullptr);
    graph = new CKCGGraph(window.hWnd);
  }
  void TearDown() override { delete graph; }

  std::vector<DWORD> Layer(int id) {
    CKCGLayer* layer = graph->_find_layer(id);
    EXPECT_NE(layer, nullptr);
    return ReadBitmap(layer->hbm, graph->width, graph->height);
  }
  static DWORD Pixel(COLORREF c) {
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
  }

  TestWindow window{100, 50};
  TempLog log;
  CKCGGraph* graph = nullptr;
};

TEST_F(GraphicsChart, ConstructionMakesFourLayersKeyedOnTheBackground) {
  EXPECT_EQ(graph->layer_grid, graph->_get_base_layer_id());
  ASSERT_EQ(graph->layers.GetCount(), 4);
  const int ids[] = {graph->layer_grid, graph->layer_plot, graph->layer_frame, graph->layer_label};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(graph->layers.Item(i)->id, ids[i]);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(graph->layers.Item(i)->mode, LAYER_KEYED);
    EXPECT_EQ(graph->layers.Item(i)->clrKey, graph->_get_bk_color());
  }
}

TEST_F(GraphicsChart, DataMapsOntoTheFrameTruncatedAndUnclamped) {
  graph->SetFrame(RECT{0, 0, 100, 50});
  graph->SetDataWindow(0.0f, 5.0f, 10.0f, 0.0f);
  EXPECT_EQ(graph->ToPixelX(2.5f), 25);
  EXPECT_EQ(graph->ToPixelX(-0.05f), 0);
  EXPECT_EQ(graph->ToPixelX(20.0f), 200);
  EXPECT_EQ(graph->ToPixelX(-1.0f), -10);
  EXPECT_EQ(graph->ToPixelY(5.0f), 0);
  EXPECT_EQ(graph->ToPixelY(0.0f), 50);
  EXPECT_EQ(graph->ToPixelY(1.25f), 38);
  // The data forms move the current position to the same pixels.
  graph->MoveToData(2.5f, 1.25f);
  POINT at;
  GetCurrentPositionEx(graph->hdcLayer, &at);
  EXPECT_EQ(at.x, 25);
  EXPECT_EQ(at.y, 38);
  graph->MoveToData(C2DPos(20.0f, 5.0f));
  GetCurrentPositionEx(graph->hdcLayer, &at);
  EXPECT_EQ(at.x, 200);
  EXPECT_EQ(at.y, 0);
  // Values far outside give the int range's ends, not undefined results.
  EXPECT_EQ(graph->ToPixelX(1e30f), 2147483647);
}

TEST_F(GraphicsChart, LabelsTakeTwoDecimalsOrExponentForm) {
  struct {
    float value;
    const char* text;
  } const cases[] = {
      {0.0f, "0"},          {99.5f, "99.50"}, {100.0f, "1.00e+02"},   {0.01f, "1.00e-02"},
      {0.0123f, "0.01"},    {-0.5f, "-0.50"}, {-250.0f, "-2.50e+02"}, {-0.0f, "-0"},
      {1e-30f, "1.00e-30"},
  };
  for (const auto& c : cases) {
    char text[349];
    SIZE extent{};
    graph->FormatLabel(c.value, text, &extent);
    EXPECT_STREQ(text, c.text) << c.value;
    SIZE measured{};
    GetTextExtentPoint32A(graph->hdcLayer, c.text, static_cast<int>(std::strlen(c.text)),
                          &measured);
    EXPECT_EQ(extent.cx, measured.cx);
    EXPECT_EQ(extent.cy, measured.cy);
    EXPECT_GT(extent.cx, 0);
  }
}

// Columns of the grid layer lit in the grid colour on row `y`.
std::vector<int> GridColumns(const std::vector<DWORD>& grid, int width, int y, DWORD colour) {
  std::vector<int> cols;
  for (int x = 0; x < width; ++x)
    if (grid[y * width + x] == colour) cols.push_back(x);
  return cols;
}

TEST_F(GraphicsChart, GridIndexRangeTruncatesTowardZero) {
  graph->SetFrame(RECT{0, 0, 100, 50});
  graph->SetDataWindow(-5.0f, 5.0f, 5.0f, -5.0f);  // x column = 10 x + 50
  graph->SetColors(RGB(0, 0, 0), RGB(0, 255, 0));
  struct {
    float lo, hi;
    std::vector<int> columns;
  } const cases[] = {
      {0.5f, 3.5f, {50, 60, 70, 80}},    // 0 lies below lo
      {-3.5f, -0.5f, {20, 30, 40, 50}},  // 0 lies above hi
      {-2.0f, 1.0f, {30, 40, 50, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lo);
    // One spacing for both levels, so every line is drawn once 1 pixel wide and once 2.
    graph->SetXAxis(c.lo, c.hi, 0.0f, 1.0f, 1.0f);
    graph->SetYAxis(-4.4f, 4.4f, 0.0f, 100.0f, 100.0f);  // one horizontal line, at y 0
    ASSERT_EQ(graph->_present(), 1);
    std::vector<DWORD> grid = Layer(graph->layer_grid);
    // Vertical lines span rows 3 to 47 (y from -4.4 to 4.4); row 25 holds the horizontal one.
    std::vector<int> cols = GridColumns(grid, 100, 40, 0x0000FF00);
    std::vector<int> starts;
    for (size_t i = 0; i < cols.size(); ++i)
      if (i == 0 || cols[i] != cols[i - 1] + 1) starts.push_back(cols[i]);
    EXPECT_EQ(starts.size(), c.columns.size());
    for (int col : c.columns) {
      EXPECT_NE(std::find(cols.begin(), cols.end(), col), cols.end()) << col;
    }
    EXPECT_TRUE(GridColumns(grid, 100, 0, 0x0000FF00).empty());
    // The horizontal line spans the x range.
    std::vector<int> row = GridColumns(grid, 100, 25, 0x0000FF00);
    int from = graph->ToPixelX(c.lo), to = graph->ToPixelX(c.hi);
    for (int x = from; x < to; ++x) EXPECT_NE(std::find(row.begin(), row.end(), x), row.end()) << x;
    EXPECT_EQ(std::find(row.begin(), row.end(), 2), row.end());
    EXPECT_EQ(std::find(row.begin(), row.end(), 95), row.end());
  }
}

TEST_F(GraphicsChart, DotsHaveHalvedCornersAndColoursRepeatAfterSix) {
  graph->SetFrame(RECT{0, 0, 100, 50});
  graph->SetDataWindow(0.0f, 50.0f, 100.0f, 0.0f);  // one unit per pixel, y up
  CKTable<C2DPos> points[7];
  for (int i = 0; i < 7; ++i) {
    points[i].Add(C2DPos(10.0f + 12.0f * i, 25.0f));
    graph->AddSeries(&points[i], CKCGGraph::PLOT_DOT);
  }
  ASSERT_EQ(graph->_present(), 1);
  std::vector<DWORD> plot = Layer(graph->layer_plot);
  auto at = [&](int x, int y) { return plot[y * 100 + x]; };
  // Series 0 at (10, 25): colour 0x008080FF, corners 0x0040407F.
  EXPECT_EQ(at(10, 25), Pixel(0x008080FF));
  EXPECT_EQ(at(9, 25), Pixel(0x008080FF));
  EXPECT_EQ(at(10, 24), Pixel(0x008080FF));
  EXPECT_EQ(at(9, 24), Pixel(0x0040407F));
  EXPECT_EQ(at(11, 26), Pixel(0x0040407F));
  EXPECT_EQ(at(12, 25), Pixel(graph->_get_bk_color()));
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(at(10 + 12 * i, 25), Pixel(CKCGGraph::s_plotColors[i % 6])) << i;
  }
  EXPECT_TRUE(graph->RemoveSeries(&points[3]));
  EXPECT_FALSE(graph->RemoveSeries(&points[3]));
  EXPECT_EQ(graph->area.series.GetCount(), 6);
  EXPECT_EQ(graph->area.styles.GetCount(), 6);
}

TEST_F(GraphicsChart, PlotSeriesStylesAndFailures) {
  graph->SetFrame(RECT{0, 0, 100, 50});
  graph->SetDataWindow(0.0f, 50.0f, 100.0f, 0.0f);
  CKTable<C2DPos> line;
  line.Add(C2DPos(10.0f, 40.0f));
  line.Add(C2DPos(30.0f, 40.0f));
  graph->_select_layer(graph->layer_plot);
  graph->_clear(RGB(0, 0, 0));
  EXPECT_EQ(graph->PlotSeries(&line.Item(0), 2, CKCGGraph::PLOT_LINE, RGB(0, 0, 255)), 1);
  EXPECT_EQ(GetPixel(graph->hdcLayer, 20, 10), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(graph->hdcLayer, 30, 10), RGB(0, 0, 0));  // end point not drawn

  // Nothing drawn: count 0, one line point (only moves), styles 0 and 3.
  graph->_clear(RGB(0, 0, 0));
  EXPECT_EQ(graph->PlotSeries(&line.Item(0), 0, CKCGGraph::PLOT_DOT, RGB(0, 0, 255)), 1);
  EXPECT_EQ(graph->PlotSeries(&line.Item(0), 1, CKCGGraph::PLOT_LINE, RGB(0, 0, 255)), 1);
  POINT at;
  GetCurrentPositionEx(graph->hdcLayer, &at);
  EXPECT_EQ(at.x, 10);
  EXPECT_EQ(at.y, 10);
  EXPECT_EQ(graph->PlotSeries(&line.Item(0), 2, static_cast<CKCGGraph::ePlotStyle>(0), 255), 1);
  EXPECT_EQ(graph->PlotSeries(&line.Item(0), 2, static_cast<CKCGGraph::ePlotStyle>(3), 255), 1);
  std::vector<DWORD> plot = Layer(graph->layer_plot);
  for (DWORD p : plot) ASSERT_EQ(p, 0u);

  PlxFailNext("CreatePen", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(graph->PlotSeries(&line.Item(0), 2, CKCGGraph::PLOT_LINE, 255), 0);
  PlxFaultReset();
  int plotLayer = graph->layer_plot;
  graph->layer_plot = 0;
  EXPECT_EQ(graph->PlotSeries(&line.Item(0), 2, CKCGGraph::PLOT_DOT, 255), 0);
  graph->layer_plot = plotLayer;
}

TEST_F(GraphicsChart, LabelsStandBelowTheXAxisAndLeftOfTheYAxis) {
  TestWindow big(200, 120);
  ASSERT_NE(big.hWnd, nullptr);
  CKCGGraph chart(big.hWnd);
  chart.SetFrame(RECT{60, 10, 180, 90});
  chart.SetDataWindow(0.0f, 2.0f, 4.0f, 0.0f);
  chart.SetXAxis(0.0f, 4.0f, 0.0f, 2.5f, 10.0f);  // x labels at 0 and 2.5
  chart.SetYAxis(0.0f, 2.0f, 0.0f, 1.5f, 10.0f);  // y labels at 0 and 1.5
  ASSERT_EQ(chart._present(), 1);
  std::vector<DWORD> labels = ReadBitmap(chart._find_layer(chart.layer_label)->hbm, 200, 120);

  // The same texts drawn by hand where they belong, on a spare layer.
  int spare = chart._create_layer(CKCGLayer{});
  chart._clear(chart._get_bk_color());
  chart._set_text_color(0x00FFFFFF);
  chart._set_bk_color(chart._get_bk_color());
  struct {
    const char* text;
    int px, py;
    bool xLabel;
  } const expected[] = {
      {"0", 60, 90, true}, {"2.50", 135, 90, true}, {"0", 60, 90, false}, {"1.50", 60, 30, false}};
  for (const auto& e : expected) {
    SIZE ext{};
    GetTextExtentPoint32A(chart.hdcLayer, e.text, static_cast<int>(std::strlen(e.text)), &ext);
    RECT rc;
    if (e.xLabel) {
      rc = RECT{e.px - ext.cx / 2, e.py + ext.cy / 2, e.px - ext.cx / 2 + ext.cx,
                e.py + ext.cy / 2 + ext.cy};
    } else {
      rc = RECT{e.px - 4 - ext.cx, e.py - ext.cy / 2, e.px - 4, e.py - ext.cy / 2 + ext.cy};
    }
    DrawTextA(chart.hdcLayer, e.text, -1, &rc, e.xLabel ? DT_CENTER : 0);
  }
  EXPECT_EQ(labels, ReadBitmap(chart._find_layer(spare)->hbm, 200, 120));
  int white = 0;
  for (DWORD p : labels) white += p == 0x00FFFFFF;
  EXPECT_GT(white, 20);
}

TEST_F(GraphicsChart, AFrameShowsGridMaskAndLabels) {
  TestWindow big(320, 200);
  ASSERT_NE(big.hWnd, nullptr);
  CKCGGraph chart(big.hWnd);
  chart.SetColors(RGB(0, 0, 40), RGB(0, 90, 0));
  ASSERT_EQ(chart._present(), 1);
  std::vector<DWORD> shown = kcgtest::ReadWindow(chart);
  const RECT& f = chart.area.rcFrame;
  auto at = [&](int x, int y) { return shown[y * chart.width + x]; };
  // Outside the frame: the black mask, except where labels stand.
  EXPECT_EQ(at(2, 2), 0u);
  EXPECT_EQ(at(chart.width - 2, chart.height - 2), 0u);
  // The outline is dark green.
  EXPECT_EQ(at((f.left + f.right) / 2, f.top), Pixel(0x00408000));
  // Inside: grid background and grid lines show through the keyed layers.
  int background = 0, grid = 0;
  for (int y = f.top + 2; y < f.bottom - 2; ++y)
    for (int x = f.left + 2; x < f.right - 2; ++x) {
      if (at(x, y) == Pixel(RGB(0, 0, 40))) ++background;
      if (at(x, y) == Pixel(RGB(0, 90, 0))) ++grid;
    }
  EXPECT_GT(background, 0);
  EXPECT_GT(grid, 0);
  // Labels: white text left of the frame (the y labels) and below it (the x labels).
  int white_left = 0, white_below = 0;
  for (int y = 0; y < chart.height; ++y)
    for (int x = 0; x < chart.width; ++x) {
      if (at(x, y) != 0x00FFFFFF) continue;
      if (x < f.left) ++white_left;
      if (y > f.bottom) ++white_below;
    }
  EXPECT_GT(white_left, 0);
  EXPECT_GT(white_below, 0);
  for (DWORD p : shown) ASSERT_NE(p, Pixel(chart._get_bk_color()));
}

// Values far off the frame map to the ends of the int range; the pixel arithmetic that
// follows (a dot's neighbours, a label's rectangle, the frame's own span) must stay in
// range there. The sanitizer build checks that nothing overflows on the way.
TEST_F(GraphicsChart, FarOffDotsDrawNothingAndDoNotOverflow) {
  graph->SetFrame(RECT{0, 0, 100, 50});
  graph->SetDataWindow(0.0f, 50.0f, 100.0f, 0.0f);
  CKTable<C2DPos> far;
  for (float x : {1e30f, -1e30f, 50.0f}) {
    for (float y : {1e30f, -1e30f, 25.0f}) {
      if (x != 50.0f || y != 25.0f) far.Add(C2DPos(x, y));
    }
  }
  ASSERT_EQ(graph->ToPixelX(1e30f), 2147483647);
  ASSERT_EQ(graph->ToPixelX(-1e30f), -2147483647 - 1);
  ASSERT_EQ(graph->ToPixelY(-1e30f), 2147483647);
  graph->_select_layer(graph->layer_plot);
  graph->_clear(RGB(0, 0, 0));
  EXPECT_EQ(graph->PlotSeries(&far.Item(0), far.GetCount(), CKCGGraph::PLOT_DOT, 0x008080FF), 1);
  for (DWORD p : Layer(graph->layer_plot)) ASSERT_EQ(p, 0u);
}

TEST_F(GraphicsChart, AnEmptyDataWindowStillDrawsAFrame) {
  // left == right and top == bottom: every tick maps to an end of the int range (or to
  // the frame's edge), labels included.
  graph->SetFrame(RECT{10, 5, 90, 45});
  graph->SetDataWindow(2.0f, 1.0f, 2.0f, 1.0f);
  graph->SetXAxis(0.0f, 4.0f, 0.0f, 1.0f, 0.5f);
  graph->SetYAxis(-1.0f, 3.0f, 0.0f, 1.0f, 0.5f);
  EXPECT_EQ(graph->ToPixelX(3.0f), 2147483647);
  EXPECT_EQ(graph->ToPixelX(0.0f), -2147483647 - 1 + 10);
  EXPECT_EQ(graph->ToPixelX(2.0f), 10);
  EXPECT_EQ(graph->_present(), 1);
  // The frame mask is drawn whatever the data window.
  std::vector<DWORD> frame = Layer(graph->layer_frame);
  EXPECT_EQ(frame[5 * 100 + 50], Pixel(0x00408000));
  EXPECT_EQ(frame[25 * 100 + 50], Pixel(graph->_get_bk_color()));
}

TEST_F(GraphicsChart, AFrameWiderThanTheIntRangeMapsExactly) {
  // The frame's span, 2^32 - 1 pixels each way, does not fit an int.
  graph->SetFrame(RECT{-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647});
  graph->SetDataWindow(0.0f, 1.0f, 1.0f, 0.0f);
  EXPECT_EQ(graph->ToPixelX(0.25f), -1073741824);
  EXPECT_EQ(graph->ToPixelX(0.0f), -2147483647 - 1);
  EXPECT_EQ(graph->ToPixelY(0.25f), 1073741823);
  EXPECT_EQ(graph->ToPixelY(0.0f), 2147483647);
  EXPECT_EQ(graph->MoveToData(0.25f, 0.25f), 1);
  POINT at;
  GetCurrentPositionEx(graph->hdcLayer, &at);
  EXPECT_EQ(at.x, -1073741824);
  EXPECT_EQ(at.y, 1073741823);
}

}  // namespace
