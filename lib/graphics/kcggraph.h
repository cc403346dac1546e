// CKCGGraph: a chart surface. Every frame it redraws, on four layers of its own, a
// background with a two-level grid, the data series (dots or lines), a frame mask that
// hides everything outside the plotting rectangle, and the axis labels; then it presents
// them as any surface does.
//
// The data window maps linearly onto the plotting rectangle, y growing upwards when
// rcData.top is the larger y value. Settings and series are read while a frame is drawn on
// the draw thread: change them inside the frame callback or while the thread is stopped.
#pragma once

#include "karray.h"
#include "kcg.h"
#include "kmatrix.h"

class CKCGGraph : public CKCG {
 public:
  enum ePlotStyle {
    PLOT_DOT = 1,   // every point as a 3 x 3 dot with halved corners
    PLOT_LINE = 2,  // the points joined in order by a 1-pixel line
  };

  // A rectangle in data units: the values on the left, top, right and bottom edges.
  struct CDataRect {
    float left;
    float top;
    float right;
    float bottom;
  };

  struct CPlotArea {
    ~CPlotArea() {}

    RECT rcFrame;                            // the plotting rectangle, surface pixels
    CDataRect rcData;                        // the data values on rcFrame's edges
    CKTable<const CKTable<C2DPos>*> series;  // drawing order; the tables are not owned
    CKTable<ePlotStyle> styles;              // styles.Item(i) is the style of series i
  };

  // The series colours (0x00BBGGRR); series i is drawn in s_plotColors[i % 6].
  static const COLORREF s_plotColors[6];

  // A chart on `hWnd` (or on the console's window when null), as CKCG builds a surface,
  // plus its four layers: the grid on the base layer, then plot, frame and labels keyed on
  // clrBk (a layer that cannot be made keeps the id 0, and its drawing goes to whichever
  // layer is current). Starts with a frame inset from the edges, x over [0, 10] and y over [-1, 1].
  // Throws as CKCG does.
  explicit CKCGGraph(HWND hWnd, int reserved1 = 0, void* reserved2 = nullptr);
  // Stops the draw thread before the chart's own members go, since the thread draws them.
  ~CKCGGraph() override;

  // Draws the chart into its layers, then presents as CKCG does; returns that result.
  int _present() override;

  // Pixel column and row of a data value; truncated toward zero, never clamped.
  int ToPixelX(float x) const;
  int ToPixelY(float y) const;
  // MoveToEx / LineTo of the current layer to a data point. Non-zero on success.
  virtual int MoveToData(C2DPos p);
  virtual int MoveToData(float x, float y);
  virtual int LineToData(C2DPos p);
  virtual int LineToData(float x, float y);

  // The label of `value` ("%g" for 0, "%.2f" when 0.01 < |value| < 100, else "%.2e") into
  // `text`, a buffer of 349 characters, and its extent in the current font.
  void FormatLabel(float value, char* text, SIZE* extent);
  // Draws `count` points on the plot layer in `style` and `color`. 1 when every point was
  // drawn, 0 when it gave up (no plot layer, no pen, a failing line).
  int PlotSeries(const C2DPos* points, int count, ePlotStyle style, COLORREF color);

  // ---- Settings ---------------------------------------------------------------------
  // The plotting rectangle in surface pixels.
  void SetFrame(const RECT& rc) { area.rcFrame = rc; }
  // The data values on the frame's left, top, right and bottom edges; left != right and
  // top != bottom.
  void SetDataWindow(float left, float top, float right, float bottom) {
    area.rcData = CDataRect{left, top, right, bottom};
  }
  // The x range of the vertical lines and x labels, the y value of the x axis, and the
  // major and minor spacings (positive).
  void SetXAxis(float min, float max, float axisY, float major, float minor);
  // The y range of the horizontal lines and y labels, the x value of the y axis, and the
  // major and minor spacings (positive).
  void SetYAxis(float min, float max, float axisX, float major, float minor);
  // Background of the grid layer and colour of every grid line.
  void SetColors(COLORREF back, COLORREF grid) {
    clrBack = back;
    clrGrid = grid;
  }
  // Lists a series; `points` stays owned by the caller and must outlive its listing.
  // Returns its index.
  int AddSeries(const CKTable<C2DPos>* points, ePlotStyle style);
  // Removes every listing of `points`; false when it was not listed.
  bool RemoveSeries(const CKTable<C2DPos>* points);
  void ClearSeries();

  // ---- Fields, in this order ------------------------------------------------------------
  int layer_grid;
  int layer_plot;
  int layer_frame;
  int layer_label;
  COLORREF clrBack;
  COLORREF clrGrid;
  float x_min;
  float x_max;
  float x_axis_y;  // horizontal lines are counted from here; x labels stand below it
  float x_reserved;
  float x_major;
  float x_minor;
  float y_min;
  float y_max;
  float y_axis_x;  // vertical lines are counted from here; y labels stand left of it
  float y_reserved;
  float y_major;
  float y_minor;
  CPlotArea area;

 private:
  void DrawGridLines(float step_x, float step_y);
  void DrawLabels();
};
