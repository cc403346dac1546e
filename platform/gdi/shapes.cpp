// Lines, rectangles, ellipses, polygons and single pixels.
//
// Each call maps its coordinates (device pixels already, MM_TEXT), reduces the shape to
// a fill span set and a pen span set clipped to the canvas, and hands both to
// draw_spans(): the pen wins where both cover a pixel, so a ROP2 such as R2_XORPEN touches
// every pixel of a shape once.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/fault.h"
#include "gdi/objects.h"
#include "gdi/raster.h"
#include "win32/error.h"

namespace plx {
namespace gdi {

namespace {

// Coordinates beyond this are clamped; no bitmap comes near it, and it keeps the fixed
// point products of the polygon filler inside 64 bits.
constexpr int64_t kCoordLimit = int64_t{1} << 28;

int64_t clamp_coord(int64_t v) {
  return std::max(-kCoordLimit, std::min(kCoordLimit, v));
}

int64_t floor_div(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}

int64_t ceil_div(int64_t a, int64_t b) {
  return -floor_div(-a, b);
}  // b > 0

struct Pt {
  int64_t x, y;
};

// The one-pixel line from a to b without b, clipped to `clip`, as runs on rows.
// The major axis steps one pixel at a time; the minor coordinate at step i is
// floor(minor0 + (2 * i * dminor + dmajor) / (2 * dmajor)): exact, rounding half up.
template <class Emit>
void thin_line(Pt a, Pt b, const RECT& clip, Emit&& emit) {
  int64_t dx = b.x - a.x, dy = b.y - a.y;
  int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  if (adx == 0 && ady == 0) return;
  bool x_major = adx >= ady;
  int64_t n = x_major ? adx : ady;
  int64_t s = (x_major ? dx : dy) < 0 ? -1 : 1;
  int64_t dminor = x_major ? dy : dx;
  int64_t major0 = x_major ? a.x : a.y;
  int64_t lo = x_major ? clip.left : clip.top;
  int64_t hi = x_major ? clip.right : clip.bottom;  // exclusive
  // Steps whose major coordinate lies inside the clip.
  int64_t i0, i1;
  if (s > 0) {
    i0 = lo - major0;
    i1 = hi - 1 - major0;
  } else {
    i0 = major0 - (hi - 1);
    i1 = major0 - lo;
  }
  i0 = std::max<int64_t>(i0, 0);
  i1 = std::min<int64_t>(i1, n - 1);
  int64_t minor_lo = x_major ? clip.top : clip.left;
  int64_t minor_hi = x_major ? clip.bottom : clip.right;
  int64_t minor0 = x_major ? a.y : a.x;
  int run_y = 0, run_x0 = 0, run_x1 = 0;
  bool run = false;
  for (int64_t i = i0; i <= i1; ++i) {
    int64_t major = major0 + s * i;
    int64_t minor = minor0 + floor_div(2 * i * dminor + n, 2 * n);
    if (minor < minor_lo || minor >= minor_hi) continue;
    int x = static_cast<int>(x_major ? major : minor);
    int y = static_cast<int>(x_major ? minor : major);
    if (run && y == run_y && (x == run_x1 || x == run_x0 - 1)) {
      run_x0 = std::min(run_x0, x);
      run_x1 = std::max(run_x1, x + 1);
      continue;
    }
    if (run) emit(run_y, run_x0, run_x1);
    run = true;
    run_y = y;
    run_x0 = x;
    run_x1 = x + 1;
  }
  if (run) emit(run_y, run_x0, run_x1);
}

void add_thin_line(SpanSet& set, Pt a, Pt b, const RECT& clip) {
  thin_line(a, b, clip, [&](int y, int x0, int x1) { set.add(y, x0, x1); });
}

// A pen of width w > 1 covers the pixels whose centres lie within w / 2 of the segment
// (round ends and joins). Odd widths run the segment through pixel centres, even widths
// through pixel corners, so that a horizontal or vertical line is exactly w pixels thick.
void add_wide_line(SpanSet& set, Pt a, Pt b, int w, const RECT& clip) {
  double off = (w % 2) ? 0.5 : 0.0;
  double ax = a.x + off, ay = a.y + off, bx = b.x + off, by = b.y + off;
  double r = w / 2.0;
  double len = std::hypot(bx - ax, by - ay);
  int y0 = static_cast<int>(std::max<double>(clip.top, std::floor(std::min(ay, by) - r - 1)));
  int y1 = static_cast<int>(std::min<double>(clip.bottom, std::ceil(std::max(ay, by) + r + 1)));
  const double eps = 1e-9;
  for (int y = y0; y < y1; ++y) {
    double yc = y + 0.5;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    auto disc = [&](double cx, double cy) {
      double d = r * r - (yc - cy) * (yc - cy);
      if (d < 0) return;
      double h = std::sqrt(d);
      lo = std::min(lo, cx - h);
      hi = std::max(hi, cx + h);
    };
    disc(ax, ay);
    disc(bx, by);
    if (len > 0) {
      double ux = (bx - ax) / len, uy = (by - ay) / len;
      // |(X - A) . n| <= r with n = (-uy, ux), and 0 <= (X - A) . u <= len, for X = (x, yc).
      double blo = -HUGE_VAL, bhi = HUGE_VAL;
      double k = (yc - ay) * ux;  // the normal component without the x term
      if (std::fabs(uy) > 1e-12) {
        double xa = ax + (k - r) / uy, xb = ax + (k + r) / uy;
        blo = std::max(blo, std::min(xa, xb));
        bhi = std::min(bhi, std::max(xa, xb));
      } else if (std::fabs(k) > r + eps) {
        bhi = -HUGE_VAL;
      }
      double m = (yc - ay) * uy;  // the tangent component without the x term
      if (std::fabs(ux) > 1e-12) {
        double xa = ax + (0 - m) / ux, xb = ax + (len - m) / ux;
        blo = std::max(blo, std::min(xa, xb));
        bhi = std::min(bhi, std::max(xa, xb));
      } else if (m < -eps || m > len + eps) {
        bhi = -HUGE_VAL;
      }
      if (blo <= bhi) {
        lo = std::min(lo, blo);
        hi = std::max(hi, bhi);
      }
    }
    if (lo > hi) continue;
    double x0 = std::ceil(lo - 0.5 - eps), x1 = std::floor(hi - 0.5 + eps);
    x0 = std::max<double>(x0, clip.left);
    x1 = std::min<double>(x1, clip.right - 1);
    if (x0 <= x1) set.add(y, static_cast<int>(x0), static_cast<int>(x1) + 1);
  }
}

// The rows that a stroke of these points may touch, inside the clip.
void reset_for(SpanSet& set, const Pt* pts, int n, int w, const RECT& clip) {
  int64_t lo = pts[0].y, hi = pts[0].y;
  for (int i = 1; i < n; ++i) {
    lo = std::min(lo, pts[i].y);
    hi = std::max(hi, pts[i].y);
  }
  int64_t pad = w / 2 + 2;
  int64_t top = std::max<int64_t>(clip.top, lo - pad);
  int64_t bottom = std::min<int64_t>(clip.bottom, hi + pad + 1);
  set.reset(static_cast<int>(top), static_cast<int>(std::max(top, bottom)));
}

void add_stroke(SpanSet& set, const Pt* pts, int n, bool closed, int width, const RECT& clip) {
  int segments = closed ? n : n - 1;
  for (int i = 0; i < segments; ++i) {
    Pt a = pts[i], b = pts[(i + 1) % n];
    if (width <= 1) {
      add_thin_line(set, a, b, clip);
    } else if (a.x != b.x || a.y != b.y) {
      add_wide_line(set, a, b, width, clip);
    }
  }
  set.normalize();
}

// Fill of a polygon by an active edge list. Pixel (x, y) is inside when its centre
// (x + 0.5, y + 0.5) is, by the fill rule; a centre exactly on an edge belongs to the
// pixel on the edge's right, and edges are half-open in y (top row in, bottom row out),
// so polygons that share an edge cover each pixel once.
void add_polygon_fill(SpanSet& set, const Pt* pts, int n, int fill_mode, const RECT& clip) {
  struct Edge {
    int64_t y0, y1;  // rows y0 <= y < y1 sample this edge
    int64_t num;     // numerator of (x crossing - 1/2) * den at the current row
    int64_t step;    // added to num per row
    int64_t den;     // 2 * dy
    int dir;         // +1 downwards, -1 upwards, for WINDING
    int64_t x;       // first pixel at or right of the crossing, this row
  };
  // Phase 1: edges of the closed outline, oriented downwards; horizontal edges never
  // cross a sample row and are dropped.
  std::vector<Edge> edges;
  edges.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    Pt a = pts[i], b = pts[(i + 1) % n];
    if (a.y == b.y) continue;
    int dir = 1;
    if (a.y > b.y) {
      std::swap(a, b);
      dir = -1;
    }
    Edge e;
    e.y0 = a.y;
    e.y1 = b.y;
    e.den = 2 * (b.y - a.y);
    e.step = 2 * (b.x - a.x);
    // At row y the crossing is x = a.x + (y + 1/2 - a.y) * dx / dy; num = (x - 1/2) * den.
    e.num = 2 * a.x * (b.y - a.y) + (b.x - a.x) - (b.y - a.y);
    e.dir = dir;
    e.x = 0;
    edges.push_back(e);
  }
  if (edges.empty()) return;
  std::sort(edges.begin(), edges.end(), [](const Edge& p, const Edge& q) { return p.y0 < q.y0; });
  int64_t top = edges.front().y0, bottom = edges.front().y1;
  for (const Edge& e : edges) bottom = std::max(bottom, e.y1);
  int64_t y_begin = std::max<int64_t>(top, clip.top);
  int64_t y_end = std::min<int64_t>(bottom, clip.bottom);
  if (y_begin >= y_end) return;
  set.reset(static_cast<int>(y_begin), static_cast<int>(y_end));
  std::vector<Edge*> active;
  size_t next = 0;
  for (int64_t y = y_begin; y < y_end; ++y) {
    // Phase 2: edges whose top row has come join the active list, advanced to this row.
    while (next < edges.size() && edges[next].y0 <= y) {
      Edge& e = edges[next++];
      if (e.y1 <= y) continue;
      e.num += e.step * (y - e.y0);
      active.push_back(&e);
    }
    // Phase 3: edges that ended above this row leave.
    active.erase(std::remove_if(active.begin(), active.end(), [y](Edge* e) { return e->y1 <= y; }),
                 active.end());
    // Phase 4: crossings in x order (insertion sort: the order barely changes per row).
    for (Edge* e : active) e->x = ceil_div(e->num, e->den);
    for (size_t i = 1; i < active.size(); ++i) {
      Edge* e = active[i];
      size_t j = i;
      while (j > 0 && active[j - 1]->x > e->x) {
        active[j] = active[j - 1];
        --j;
      }
      active[j] = e;
    }
    // Phase 5: spans between crossings by the fill rule.
    int winding = 0;
    for (size_t i = 0; i + 1 < active.size(); ++i) {
      winding += fill_mode == WINDING ? active[i]->dir : 1;
      bool inside = fill_mode == WINDING ? winding != 0 : (winding & 1) != 0;
      if (!inside) continue;
      int64_t x0 = std::max<int64_t>(active[i]->x, clip.left);
      int64_t x1 = std::min<int64_t>(active[i + 1]->x, clip.right);
      if (x0 < x1) set.add(static_cast<int>(y), static_cast<int>(x0), static_cast<int>(x1));
    }
    // Phase 6: step every active edge to the next row.
    for (Edge* e : active) e->num += e->step;
  }
  set.normalize();
}

struct Job {
  std::shared_ptr<DC> dc;
  DCState st;
};

bool begin(HDC hdc, Job* job) {
  job->dc = find_dc(hdc);
  if (!job->dc) return false;
  job->st = job->dc->snapshot();
  return true;
}

Paint pen_paint(const Canvas& c, const DCState& st) {
  Paint p;
  p.draws = st.pen->draws();
  p.pixel = canvas_pixel(c, st.pen->color);
  return p;
}

Paint brush_paint(const Canvas& c, const Brush& b) {
  Paint p;
  p.draws = !b.hollow;
  p.pixel = canvas_pixel(c, b.color);
  return p;
}

int pen_width(const DCState& st) {
  return std::max(1, st.pen->width);
}

bool draw_lines(const Job& job, const Pt* pts, int n, bool closed) {
  CanvasLock lock(*job.st.bitmap);
  Canvas& c = lock.canvas();
  Paint pen = pen_paint(c, job.st);
  if (!pen.draws || c.px == nullptr) return true;
  RECT clip = c.bounds();
  uint8_t f = rop3_of_rop2(job.st.rop2);
  if (pen_width(job.st) <= 1) {
    // One-pixel segments go straight to the writer, each on its own, as GDI draws them:
    // a segment never covers a pixel twice.
    int segments = closed ? n : n - 1;
    for (int i = 0; i < segments; ++i) {
      thin_line(pts[i], pts[(i + 1) % n], clip, [&](int y, int x0, int x1) {
        write_row(c, x0, y, x1 - x0, nullptr, pen.pixel, f);
      });
    }
    return true;
  }
  SpanSet set;
  reset_for(set, pts, n, pen_width(job.st), clip);
  if (set.empty()) return true;
  add_stroke(set, pts, n, closed, pen_width(job.st), clip);
  draw_spans(c, clip, nullptr, Paint(), &set, pen, f);
  return true;
}

Pt pt(int64_t x, int64_t y) {
  return Pt{clamp_coord(x), clamp_coord(y)};
}

void order(int64_t* a, int64_t* b) {
  if (*a > *b) std::swap(*a, *b);
}

}  // namespace
}  // namespace gdi
}  // namespace plx

using namespace plx;
using namespace plx::gdi;

BOOL LineTo(HDC hdc, int x, int y) {
  PLX_FAULT_POINT("LineTo", FALSE);
  Job job;
  if (!begin(hdc, &job)) return FALSE;
  Pt pts[2] = {pt(job.st.pos.x, job.st.pos.y), pt(x, y)};
  draw_lines(job, pts, 2, false);
  std::lock_guard<std::mutex> lock(job.dc->mutex);
  job.dc->state.pos = POINT{x, y};
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* apt, int cpt) {
  PLX_FAULT_POINT("Polyline", FALSE);
  Job job;
  if (!begin(hdc, &job)) return FALSE;
  if (apt == nullptr || cpt < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<Pt> pts(static_cast<size_t>(cpt));
  for (int i = 0; i < cpt; ++i) pts[i] = pt(apt[i].x, apt[i].y);
  draw_lines(job, pts.data(), cpt, false);
  return TRUE;
}

int FillRect(HDC hdc, const RECT* lprc, HBRUSH hbr) {
  PLX_FAULT_POINT("FillRect", 0);
  Job job;
  if (!begin(hdc, &job)) return 0;
  if (lprc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto brush = resolve_brush(hbr);
  if (!brush) return 0;
  if (brush->hollow) return 1;
  CanvasLock lock(*job.st.bitmap);
  Canvas& c = lock.canvas();
  RECT r;
  if (c.px == nullptr || !intersect(&r, *lprc, c.bounds())) return 1;
  uint32_t p = canvas_pixel(c, brush->color);
  for (int y = r.top; y < r.bottom; ++y)
    write_row(c, r.left, y, r.right - r.left, nullptr, p, 0xF0);
  return 1;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  PLX_FAULT_POINT("Rectangle", FALSE);
  Job job;
  if (!begin(hdc, &job)) return FALSE;
  int64_t l = clamp_coord(left), t = clamp_coord(top), r = clamp_coord(right),
          b = clamp_coord(bottom);
  order(&l, &r);
  order(&t, &b);
  CanvasLock lock(*job.st.bitmap);
  Canvas& c = lock.canvas();
  if (c.px == nullptr || r <= l || b <= t) return TRUE;
  RECT clip = c.bounds();
  Paint pen = pen_paint(c, job.st);
  Paint brush = brush_paint(c, *job.st.brush);
  int w = pen_width(job.st);
  SpanSet fill, stroke;
  int64_t top_row = std::max<int64_t>(clip.top, t - w),
          bottom_row = std::min<int64_t>(clip.bottom, b + w);
  if (top_row >= bottom_row) return TRUE;
  fill.reset(static_cast<int>(top_row), static_cast<int>(bottom_row));
  stroke.reset(static_cast<int>(top_row), static_cast<int>(bottom_row));
  auto add_rect = [&](SpanSet& s, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    x0 = std::max<int64_t>(x0, clip.left);
    x1 = std::min<int64_t>(x1, clip.right);
    y0 = std::max<int64_t>(y0, top_row);
    y1 = std::min<int64_t>(y1, bottom_row);
    for (int64_t y = y0; y < y1; ++y)
      s.add(static_cast<int>(y), static_cast<int>(x0), static_cast<int>(x1));
  };
  if (!pen.draws) {
    // Without an outline the filled area is one pixel narrower and shorter.
    add_rect(fill, l, t, r - 1, b - 1);
  } else {
    add_rect(fill, l + 1, t + 1, r - 1, b - 1);
    if (w <= 1) {
      add_rect(stroke, l, t, r, t + 1);
      add_rect(stroke, l, b - 1, r, b);
      add_rect(stroke, l, t, l + 1, b);
      add_rect(stroke, r - 1, t, r, b);
      stroke.normalize();
    } else {
      Pt frame[4] = {Pt{l, t}, Pt{r - 1, t}, Pt{r - 1, b - 1}, Pt{l, b - 1}};
      add_stroke(stroke, frame, 4, true, w, clip);
    }
  }
  fill.normalize();
  draw_spans(c, clip, &fill, brush, &stroke, pen, rop3_of_rop2(job.st.rop2));
  return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  PLX_FAULT_POINT("Ellipse", FALSE);
  Job job;
  if (!begin(hdc, &job)) return FALSE;
  int64_t l = clamp_coord(left), t = clamp_coord(top), r = clamp_coord(right),
          b = clamp_coord(bottom);
  order(&l, &r);
  order(&t, &b);
  CanvasLock lock(*job.st.bitmap);
  Canvas& c = lock.canvas();
  if (c.px == nullptr || r <= l || b <= t) return TRUE;
  RECT clip = c.bounds();
  Paint pen = pen_paint(c, job.st);
  Paint brush = brush_paint(c, *job.st.brush);
  int w = pen.draws ? pen_width(job.st) : 0;
  // The curve runs through the centres of the pixels on the box's edges: columns l and
  // r - 1, rows t and b - 1.
  double cx = (l + r - 1) / 2.0, cy = (t + b - 1) / 2.0;
  double a = (r - 1 - l) / 2.0, bb = (b - 1 - t) / 2.0;
  int64_t pad = w;
  int64_t top_row = std::max<int64_t>(clip.top, t - pad),
          bottom_row = std::min<int64_t>(clip.bottom, b + pad);
  if (top_row >= bottom_row) return TRUE;
  SpanSet fill, stroke;
  fill.reset(static_cast<int>(top_row), static_cast<int>(bottom_row));
  stroke.reset(static_cast<int>(top_row), static_cast<int>(bottom_row));
  auto add = [&](SpanSet& s, int64_t y, int64_t x0, int64_t x1) {  // inclusive x0..x1
    x0 = std::max<int64_t>(x0, clip.left);
    x1 = std::min<int64_t>(x1, clip.right - 1);
    if (x0 <= x1) s.add(static_cast<int>(y), static_cast<int>(x0), static_cast<int>(x1) + 1);
  };
  // Half the width of the curve's chord at a distance dy from the centre (negative when
  // the curve does not get that far).
  auto chord = [&](double dy) {
    if (dy > bb) return -1.0;
    if (bb == 0) return a;
    return a * std::sqrt(std::max(0.0, 1 - (dy / bb) * (dy / bb)));
  };
  if (w <= 1) {
    // A pixel is inside when its centre lies within half a pixel of the curve's chord
    // through its row, or its row lies within half a pixel of the curve's chord through
    // its column. The union is symmetric and reaches all four edges of the box.
    auto row = [&](int64_t y, int64_t* x0, int64_t* x1) -> bool {
      if (y < t || y > b - 1) return false;
      double dy = std::fabs(y - cy);
      double h1 = chord(dy);
      if (h1 >= 0) h1 += 0.5;
      double d = dy - 0.5, h2;
      if (d <= 0) {
        h2 = a;
      } else if (d > bb) {
        h2 = -1;
      } else {
        h2 = a * std::sqrt(std::max(0.0, 1 - (d / bb) * (d / bb)));
      }
      double h = std::max(h1, h2);
      if (h < 0) return false;
      *x0 = static_cast<int64_t>(std::ceil(cx - h - 1e-9));
      *x1 = static_cast<int64_t>(std::floor(cx + h + 1e-9));
      *x0 = std::max(*x0, l);
      *x1 = std::min(*x1, r - 1);
      return *x0 <= *x1;
    };
    for (int64_t y = top_row; y < bottom_row; ++y) {
      int64_t x0, x1;
      if (!row(y, &x0, &x1)) continue;
      if (!pen.draws) {
        add(fill, y, x0, x1);
        continue;
      }
      // Pixels with all four neighbours inside are interior; the rest is the outline.
      int64_t u0 = 0, u1 = -1, d0 = 0, d1 = -1;
      bool up = row(y - 1, &u0, &u1), down = row(y + 1, &d0, &d1);
      if (!up || !down) {
        add(stroke, y, x0, x1);
        continue;
      }
      int64_t i0 = std::max({x0 + 1, u0, d0}), i1 = std::min({x1 - 1, u1, d1});
      if (i0 > i1) {
        add(stroke, y, x0, x1);
        continue;
      }
      add(stroke, y, x0, i0 - 1);
      add(stroke, y, i1 + 1, x1);
      add(fill, y, i0, i1);
    }
  } else {
    // A wide pen covers the ring between the ellipses w / 2 outside and inside the curve.
    double h = w / 2.0;
    double ao = a + h, bo = bb + h, ai = a - h, bi = bb - h;
    for (int64_t y = top_row; y < bottom_row; ++y) {
      double dy = y - cy;
      if (std::fabs(dy) > bo) continue;
      double ho = ao * std::sqrt(std::max(0.0, 1 - (dy / bo) * (dy / bo)));
      int64_t o0 = static_cast<int64_t>(std::ceil(cx - ho - 1e-9));
      int64_t o1 = static_cast<int64_t>(std::floor(cx + ho + 1e-9));
      if (ai > 0 && bi > 0 && std::fabs(dy) < bi) {
        double hi = ai * std::sqrt(1 - (dy / bi) * (dy / bi));
        int64_t i0 = static_cast<int64_t>(std::floor(cx - hi)) + 1;
        int64_t i1 = static_cast<int64_t>(std::ceil(cx + hi)) - 1;
        if (i0 <= i1) {
          add(stroke, y, o0, i0 - 1);
          add(stroke, y, i1 + 1, o1);
          add(fill, y, i0, i1);
          continue;
        }
      }
      add(stroke, y, o0, o1);
    }
  }
  fill.normalize();
  stroke.normalize();
  draw_spans(c, clip, &fill, brush, &stroke, pen, rop3_of_rop2(job.st.rop2));
  return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* apt, int cpt) {
  PLX_FAULT_POINT("Polygon", FALSE);
  Job job;
  if (!begin(hdc, &job)) return FALSE;
  if (apt == nullptr || cpt < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<Pt> pts(static_cast<size_t>(cpt));
  for (int i = 0; i < cpt; ++i) pts[i] = pt(apt[i].x, apt[i].y);
  CanvasLock lock(*job.st.bitmap);
  Canvas& c = lock.canvas();
  if (c.px == nullptr) return TRUE;
  RECT clip = c.bounds();
  Paint pen = pen_paint(c, job.st);
  Paint brush = brush_paint(c, *job.st.brush);
  SpanSet fill, stroke;
  if (brush.draws) add_polygon_fill(fill, pts.data(), cpt, job.st.fill_mode, clip);
  if (pen.draws) {
    reset_for(stroke, pts.data(), cpt, pen_width(job.st), clip);
    if (!stroke.empty()) add_stroke(stroke, pts.data(), cpt, true, pen_width(job.st), clip);
  }
  draw_spans(c, clip, &fill, brush, &stroke, pen, rop3_of_rop2(job.st.rop2));
  return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  PLX_FAULT_POINT("SetPixel", static_cast<COLORREF>(-1));
  Job job;
  if (!begin(hdc, &job)) return static_cast<COLORREF>(-1);
  CanvasLock lock(*job.st.bitmap);
  Canvas& c = lock.canvas();
  if (c.px == nullptr || x < 0 || y < 0 || x >= c.width || y >= c.height) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<COLORREF>(-1);
  }
  uint32_t p = canvas_pixel(c, color);
  write_row(c, x, y, 1, nullptr, p, 0xF0);
  return colorref_of(c.row(y)[x] & 0x00FFFFFF);
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  PLX_FAULT_POINT("GetPixel", static_cast<COLORREF>(CLR_INVALID));
  Job job;
  if (!begin(hdc, &job)) return static_cast<COLORREF>(CLR_INVALID);
  CanvasLock lock(*job.st.bitmap, Access::kRead);
  Canvas& c = lock.canvas();
  if (c.px == nullptr || x < 0 || y < 0 || x >= c.width || y >= c.height) {
    return static_cast<COLORREF>(CLR_INVALID);
  }
  return colorref_of(c.row(y)[x] & 0x00FFFFFF);
}
