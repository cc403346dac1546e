/*
 * Draws a chart of data series onto a layered surface, afresh at each present. The draw thread
 * calls the virtual _present after the frame callback; it selects the four layers in turn, draws
 * on each, then hands over to CKCG::_present. Grid, series and labels all pass through ToPixelX
 * and ToPixelY, which map area.rcData onto area.rcFrame. Grid lines and labels take their
 * positions from the same stepping helper, so major lines and labels coincide. The helpers draw on
 * whichever layer is current, so a layer must be selected before they are called.
 */
#include "kcggraph.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "kcg_internal.h"

using kcg_detail::AddClamped;
using kcg_detail::SpanOf;
using kcg_detail::SubClamped;
using kcg_detail::TruncToInt;

namespace {

// FormatLabel receives only a pointer and bounds its write by this size, so a buffer passed to it
// must be at least this long.
const int kLabelSize = 349;
// More lines than this on one axis would only stall the frame; such an axis is not drawn.
const long long kMaxLinesPerAxis = 100000;

// Calls f(value) for each multiple of `step` anchored at `anchor` from trunc((lo - a) / s)
// to trunc((hi - a) / s), both included: the first can lie below lo and the last above hi.
template <class F>
void ForEachMultiple(float lo, float hi, float anchor, float step, F f) {
  // Written as "not above" so that a NaN step is refused along with zero and negative ones.
  if (!(step > 0.0f) || !std::isfinite(step)) return;
  float first = (lo - anchor) / step;
  float last = (hi - anchor) / step;
  if (!std::isfinite(first) || !std::isfinite(last)) return;
  long long i0 = TruncToInt(first);
  long long i1 = TruncToInt(last);
  // Both ends are drawn, so a difference of 99999 gives 100000 lines, the most allowed.
  if (i1 - i0 >= kMaxLinesPerAxis) return;
  // Each value is computed from its index, not by repeated addition, so rounding errors do not
  // build up along the axis.
  for (long long i = i0; i <= i1; ++i) f(static_cast<float>(i) * step + anchor);
}

// The pen (or brush) goes into the surface's DC, deleting what it displaces; one that cannot
// be made or selected is skipped. True when it was selected.
bool SelectNew(CKCG* pcg, HGDIOBJ obj) {
  if (obj == nullptr) return false;
  if (pcg->_select_object(obj)) return true;
  DeleteObject(obj);
  return false;
}

}  // namespace

const COLORREF CKCGGraph::s_plotColors[6] = {0x008080FF, 0x0080FF80, 0x00FF8080,
                                             0x0080FFFF, 0x00FF80FF, 0x00FFFF80};

CKCGGraph::CKCGGraph(HWND hWnd, int reserved1, void* reserved2)
    : CKCG(hWnd, reserved1, reserved2),
      layer_grid(0),
      layer_plot(0),
      layer_frame(0),
      layer_label(0),
      clrBack(0x00201818),
      clrGrid(0x00504040),
      x_min(0.0f),
      x_max(10.0f),
      x_axis_y(-1.0f),
      x_reserved(0.0f),
      x_major(1.0f),
      x_minor(0.5f),
      y_min(-1.0f),
      y_max(1.0f),
      y_axis_x(0.0f),
      y_reserved(0.0f),
      y_major(0.5f),
      y_minor(0.1f) {
  layer_grid = _get_base_layer_id();
  CKCGLayer keyed{};
  keyed.mode = LAYER_KEYED;
  keyed.clrKey = clrBk;
  layer_plot = _create_layer(keyed);
  layer_frame = _create_layer(keyed);
  layer_label = _create_layer(keyed);
  // Room for the y labels on the left and the x labels below.
  area.rcFrame = RECT{60, 16, width - 16, height - 32};
  // The top edge takes y_max, which makes larger values lie higher.
  area.rcData = CDataRect{x_min, y_max, x_max, y_min};
}

// ~CKCG also stops the thread, but by then area is gone and _present no longer resolves to this
// class.
CKCGGraph::~CKCGGraph() {
  _stop_thread();
}

// With a frame from 60 to 560 and data from 0 to 10, x = 2.5 gives 50 * 2.5 = 125, hence column
// 185. The offset is truncated, not the final column.
int CKCGGraph::ToPixelX(float x) const {
  const RECT& f = area.rcFrame;
  const CDataRect& d = area.rcData;
  return AddClamped(f.left,
                    TruncToInt(SpanOf(f.left, f.right) / (d.right - d.left) * (x - d.left)));
}

// Measured up from the bottom edge, so the scale is normally negative. With rows 16 to 416 and
// data from 1 down to -1, y = 0.5 gives -200 * 1.5 = -300, hence row 116.
int CKCGGraph::ToPixelY(float y) const {
  const RECT& f = area.rcFrame;
  const CDataRect& d = area.rcData;
  return AddClamped(f.bottom,
                    TruncToInt(SpanOf(f.top, f.bottom) / (d.bottom - d.top) * (y - d.bottom)));
}

int CKCGGraph::MoveToData(C2DPos p) {
  return MoveToEx(hdcLayer, ToPixelX(p.x()), ToPixelY(p.y()), nullptr);
}

int CKCGGraph::MoveToData(float x, float y) {
  return MoveToEx(hdcLayer, ToPixelX(x), ToPixelY(y), nullptr);
}

int CKCGGraph::LineToData(C2DPos p) {
  return LineTo(hdcLayer, ToPixelX(p.x()), ToPixelY(p.y()));
}

int CKCGGraph::LineToData(float x, float y) {
  return LineTo(hdcLayer, ToPixelX(x), ToPixelY(y));
}

void CKCGGraph::FormatLabel(float value, char* text, SIZE* extent) {
  double magnitude = std::fabs(static_cast<double>(value));
  const char* format = "%.2e";
  // Zero is handled first because its logarithm is minus infinity, which would select the exponent
  // form.
  if (magnitude == 0.0) {
    format = "%g";
  } else {
    double e = std::log10(magnitude);
    // The sign plays no part: 0.5 and -0.5 become "0.50" and "-0.50", while 250 becomes
    // "2.50e+02".
    if (e > -2.0 && e < 2.0) format = "%.2f";
  }
  std::snprintf(text, kLabelSize, format, static_cast<double>(value));
  // DrawLabels passes an uninitialised SIZE and builds its rectangle from it, so a failed
  // measurement must still leave a defined extent.
  if (!GetTextExtentPoint32A(hdcLayer, text, static_cast<int>(std::strlen(text)), extent)) {
    *extent = SIZE{};
  }
}

int CKCGGraph::PlotSeries(const C2DPos* points, int count, ePlotStyle style, COLORREF color) {
  if (_select_layer(layer_plot) == 0) return 0;
  if (points == nullptr) return 1;
  // Halves the three channels in one shift; the mask drops the low bit each channel pushes into
  // its neighbour. 0x0080FF80 shifts to 0x00407FC0 and is masked to 0x00407F40.
  COLORREF half = (color >> 1) & 0x007F7F7F;
  for (int i = 0; i < count; ++i) {
    if (style == PLOT_DOT) {
      int px = ToPixelX(points[i].x());
      int py = ToPixelY(points[i].y());
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          _set_pixel(AddClamped(px, dx), AddClamped(py, dy), (dx != 0 && dy != 0) ? half : color);
        }
      }
    } else if (style == PLOT_LINE) {
      // The first point only sets the pen and the start position; each later one adds a segment,
      // so a single point draws no line.
      if (i == 0) {
        if (!SelectNew(this, CreatePen(PS_SOLID, 1, color))) return 0;
        if (!MoveToData(points[0])) return 0;
      } else if (!LineToData(points[i])) {
        return 0;
      }
    }
  }
  return 1;
}

// Uses the pen already selected. Vertical lines are anchored at y_axis_x and horizontal ones at
// x_axis_y; a step that is not positive leaves out that direction only.
void CKCGGraph::DrawGridLines(float step_x, float step_y) {
  ForEachMultiple(x_min, x_max, y_axis_x, step_x, [this](float x) {
    MoveToData(x, y_min);
    LineToData(x, y_max);
  });
  ForEachMultiple(y_min, y_max, x_axis_y, step_y, [this](float y) {
    MoveToData(x_min, y);
    LineToData(x_max, y);
  });
}

void CKCGGraph::DrawLabels() {
  char text[kLabelSize];
  SIZE extent;
  ForEachMultiple(x_min, x_max, y_axis_x, x_major, [&](float v) {
    FormatLabel(v, text, &extent);
    int px = ToPixelX(v);
    int py = ToPixelY(x_axis_y);
    // A tick mapped to an end of the int range (a far value, an empty data window) must
    // not carry the label's rectangle past it.
    RECT rc;
    // Centred on the tick, half a text height below the axis: a 30 x 16 label at (100, 200) fills
    // columns 85 to 115 and rows 208 to 224.
    rc.left = SubClamped(px, extent.cx / 2);
    rc.right = AddClamped(rc.left, extent.cx);
    rc.top = AddClamped(py, extent.cy / 2);
    rc.bottom = AddClamped(rc.top, extent.cy);
    _draw_text(text, static_cast<int>(std::strlen(text)), &rc, DT_CENTER);
  });
  // With the starting settings the index runs from 0 to 4, which labels -1, -0.5, 0, 0.5 and 1.
  ForEachMultiple(y_min, y_max, x_axis_y, y_major, [&](float v) {
    FormatLabel(v, text, &extent);
    int px = ToPixelX(y_axis_x);
    int py = ToPixelY(v);
    RECT rc;
    rc.right = SubClamped(px, 4);
    rc.left = SubClamped(rc.right, extent.cx);
    rc.top = SubClamped(py, extent.cy / 2);
    rc.bottom = AddClamped(rc.top, extent.cy);
    _draw_text(text, static_cast<int>(std::strlen(text)), &rc, 0);
  });
}

int CKCGGraph::_present() {
  _select_layer(layer_grid);
  _clear(clrBack);
  // Minor lines go first so that the thicker major ones cover them where both fall on the same
  // value.
  SelectNew(this, CreatePen(PS_SOLID, 1, clrGrid));
  DrawGridLines(x_minor, y_minor);
  SelectNew(this, CreatePen(PS_SOLID, 2, clrGrid));
  DrawGridLines(x_major, y_major);

  _select_layer(layer_plot);
  _clear(clrBk);
  for (int w = 0; w < area.series.GetCount(); ++w) {
    const CKTable<C2DPos>* points = area.series.Item(w);
    ePlotStyle style = area.styles.Item(w);
    // The index still advances past a null entry, so the other series keep their colours.
    if (points == nullptr) continue;
    // The element storage of the table: its used points, consecutive.
    int count = points->GetCount();
    // An empty table has no element 0 to point at. The result is ignored, so one failing series
    // does not stop the rest.
    PlotSeries(count > 0 ? &points->Item(0) : nullptr, count, style, s_plotColors[w % 6]);
  }

  _select_layer(layer_frame);
  // Filled with 0, the layer covers the plot beneath; the rectangle filled with the key colour
  // then opens the plotting area. This needs a clrBk other than 0.
  _clear(0);
  SelectNew(this, CreatePen(PS_SOLID, 1, 0x00408000));
  SelectNew(this, CreateSolidBrush(clrBk));
  _rectangle(&area.rcFrame);

  _select_layer(layer_label);
  _clear(clrBk);
  _set_text_color(0x00FFFFFF);
  // Text cells are painted in the key colour, so only the glyphs show over the chart.
  _set_bk_color(clrBk);
  DrawLabels();

  return CKCG::_present();
}

// Changes only where lines and labels are drawn; the mapping to pixels stays with SetDataWindow.
void CKCGGraph::SetXAxis(float min, float max, float axisY, float major, float minor) {
  x_min = min;
  x_max = max;
  x_axis_y = axisY;
  x_major = major;
  x_minor = minor;
}

void CKCGGraph::SetYAxis(float min, float max, float axisX, float major, float minor) {
  y_min = min;
  y_max = max;
  y_axis_x = axisX;
  y_major = major;
  y_minor = minor;
}

// Both tables must grow together, since they are matched by index. The same points may be listed
// twice, for example as dots and as a line.
int CKCGGraph::AddSeries(const CKTable<C2DPos>* points, ePlotStyle style) {
  area.styles.Add(style);
  return area.series.Add(points) - 1;
}

// Later series move down and may change colour: removing A from A, B leaves B at index 0, drawn in
// the first colour instead of the second.
bool CKCGGraph::RemoveSeries(const CKTable<C2DPos>* points) {
  CKTable<const CKTable<C2DPos>*> keptSeries;
  CKTable<ePlotStyle> keptStyles;
  for (int i = 0; i < area.series.GetCount(); ++i) {
    if (area.series.Item(i) == points) continue;
    keptSeries.Add(area.series.Item(i));
    keptStyles.Add(area.styles.Item(i));
  }
  if (keptSeries.GetCount() == area.series.GetCount()) return false;
  area.series = keptSeries;
  area.styles = keptStyles;
  return true;
}

void CKCGGraph::ClearSeries() {
  area.series.Clear();
  area.styles.Clear();
}
