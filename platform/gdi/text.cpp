// Text: metrics, extents, TextOutA and DrawTextA.
//
// A line of text is laid out by summing the glyphs' rounded advances (no kerning), so
// the extent of a string is exactly the sum of the extents of its characters. Glyph
// coverage is blended into the target in the text colour; in OPAQUE mode each line's
// cell (its extent, one text height tall) is painted in the bk colour first.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/fault.h"
#include "gdi/fonts.h"
#include "gdi/objects.h"
#include "gdi/raster.h"
#include "win32/error.h"

namespace plx {
namespace gdi {

namespace {

struct Line {
  std::vector<char32_t> text;
  std::vector<bool> underline;  // per character: a '&' prefix marked it
  std::vector<std::shared_ptr<const Glyph>> glyphs;
  std::vector<int> x;  // pen position of each character, from the line's start
  int width = 0;
};

const FontInstance* font_of(const DCState& st) {
  const FontInstance* f = st.font ? st.font->instance.get() : nullptr;
  if (f == nullptr) SetLastError(ERROR_NOT_SUPPORTED);
  return f;
}

void layout(const FontInstance& font, Line* line, bool expand_tabs) {
  font.glyphs(line->text, &line->glyphs);
  line->x.resize(line->text.size());
  int pen = 0;
  int tab = std::max(1, font.ave_width * 8);
  for (size_t i = 0; i < line->text.size(); ++i) {
    line->x[i] = pen;
    if (expand_tabs && line->text[i] == U'\t') {
      pen = (pen / tab + 1) * tab;
    } else {
      pen += line->glyphs[i]->advance;
    }
  }
  line->width = pen;
}

void fill_cell(Canvas& c, const RECT& clip, const RECT& cell, uint32_t pixel) {
  RECT r;
  if (!intersect(&r, cell, clip)) return;
  for (int y = r.top; y < r.bottom; ++y)
    write_row(c, r.left, y, r.right - r.left, nullptr, pixel, 0xF0);
}

// Draws a laid-out line with its cell's top-left at (x, top).
void draw_line(Canvas& c, const RECT& clip, const FontInstance& font, const Line& line, int x,
               int top, const DCState& st) {
  uint32_t fg = canvas_pixel(c, st.text);
  if (st.bk_mode == OPAQUE) {
    fill_cell(c, clip, RECT{x, top, x + line.width, top + font.height}, canvas_pixel(c, st.bk));
  }
  int baseline = top + font.ascent;
  for (size_t i = 0; i < line.glyphs.size(); ++i) {
    const Glyph& g = *line.glyphs[i];
    int gx = x + line.x[i] + g.left, gy = baseline - g.top;
    RECT area;
    if (g.width > 0 && intersect(&area, RECT{gx, gy, gx + g.width, gy + g.height}, clip)) {
      for (int y = area.top; y < area.bottom; ++y) {
        const uint8_t* cov = &g.coverage[static_cast<size_t>(y - gy) * g.width + (area.left - gx)];
        write_row(c, area.left, y, area.right - area.left, nullptr, fg, 0xF0, cov);
      }
    }
    if (i < line.underline.size() && line.underline[i]) {
      int uy = baseline + font.underline_offset;
      fill_cell(c, clip,
                RECT{x + line.x[i], uy, x + line.x[i] + g.advance, uy + font.line_thickness}, fg);
    }
  }
  if (font.underline) {
    int uy = baseline + font.underline_offset;
    fill_cell(c, clip, RECT{x, uy, x + line.width, uy + font.line_thickness}, fg);
  }
  if (font.strikeout) {
    int sy = baseline - font.strike_offset;
    fill_cell(c, clip, RECT{x, sy, x + line.width, sy + font.line_thickness}, fg);
  }
}

bool is_space(char32_t c) {
  return c == U' ' || c == U'\t';
}

// Splits a line where it would pass `width`, at blanks; a word wider than the width
// stays whole on its own line.
std::vector<Line> word_wrap(const FontInstance& font, const Line& in, int width, bool tabs) {
  std::vector<Line> out;
  size_t n = in.text.size(), start = 0;
  Line probe = in;
  layout(font, &probe, tabs);
  auto piece = [&](size_t a, size_t b) {
    Line l;
    l.text.assign(in.text.begin() + a, in.text.begin() + b);
    l.underline.assign(in.underline.begin() + a, in.underline.begin() + b);
    return l;
  };
  while (start < n) {
    size_t end = start, last_break = std::string::npos;
    for (; end < n; ++end) {
      if (is_space(in.text[end])) {
        last_break = end;
        continue;
      }
      int right = probe.x[end] + probe.glyphs[end]->advance - probe.x[start];
      if (right > width && last_break != std::string::npos) {
        end = last_break;
        break;
      }
    }
    size_t stop = end;
    while (stop > start && is_space(in.text[stop - 1])) --stop;
    out.push_back(piece(start, stop));
    start = end;
    while (start < n && is_space(in.text[start])) ++start;
  }
  if (out.empty()) out.push_back(Line());
  return out;
}

// What GetTextExtentPoint32A and TextOutA both start with: the DC's state and font and the
// first c characters of s laid out as one line. False, with the last error set, for a bad DC,
// bad arguments (`bad_args` adds the caller's own) or a font that cannot be had.
bool one_line(HDC hdc, LPCSTR s, int c, bool bad_args, std::shared_ptr<DC>* dc, DCState* st,
              const FontInstance** f, Line* line) {
  *dc = find_dc(hdc);
  if (!*dc) return false;
  if (c < 0 || bad_args || (s == nullptr && c > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  *st = (*dc)->snapshot();
  *f = font_of(*st);
  if (*f == nullptr) return false;
  line->text = decode_utf8(s ? s : "", static_cast<size_t>(c));
  layout(**f, line, false);
  return true;
}

}  // namespace
}  // namespace gdi
}  // namespace plx

using namespace plx;
using namespace plx::gdi;

BOOL GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm) {
  PLX_FAULT_POINT("GetTextMetricsA", FALSE);
  auto dc = find_dc(hdc);
  if (!dc) return FALSE;
  if (lptm == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DCState st = dc->snapshot();
  const FontInstance* f = font_of(st);
  if (f == nullptr) return FALSE;
  TEXTMETRICA tm{};
  tm.tmHeight = f->height;
  tm.tmAscent = f->ascent;
  tm.tmDescent = f->descent;
  tm.tmInternalLeading = f->internal_leading;
  tm.tmExternalLeading = f->external_leading;
  tm.tmAveCharWidth = f->ave_width;
  tm.tmMaxCharWidth = f->max_width;
  tm.tmWeight = f->weight;
  tm.tmDigitizedAspectX = 96;
  tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFF;
  tm.tmDefaultChar = '?';
  tm.tmBreakChar = ' ';
  tm.tmItalic = f->italic ? 1 : 0;
  tm.tmUnderlined = f->underline ? 1 : 0;
  tm.tmStruckOut = f->strikeout ? 1 : 0;
  // As documented for this field, the low bit is set for a variable-pitch font.
  tm.tmPitchAndFamily = static_cast<BYTE>((f->fixed_pitch ? 0 : 1) | 0x06);
  tm.tmCharSet = DEFAULT_CHARSET;
  *lptm = tm;
  return TRUE;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl) {
  PLX_FAULT_POINT("GetTextExtentPoint32A", FALSE);
  std::shared_ptr<DC> dc;
  DCState st;
  const FontInstance* f = nullptr;
  Line line;
  if (!one_line(hdc, lpString, c, psizl == nullptr, &dc, &st, &f, &line)) return FALSE;
  psizl->cx = line.width;
  psizl->cy = f->height;
  return TRUE;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c) {
  PLX_FAULT_POINT("TextOutA", FALSE);
  std::shared_ptr<DC> dc;
  DCState st;
  const FontInstance* f = nullptr;
  Line line;
  if (!one_line(hdc, lpString, c, false, &dc, &st, &f, &line)) return FALSE;
  bool update_cp = (st.text_align & TA_UPDATECP) != 0;
  if (update_cp) {
    x = st.pos.x;
    y = st.pos.y;
  }
  UINT h = st.text_align & TA_CENTER;
  UINT v = st.text_align & TA_BASELINE;
  int left = h == TA_CENTER ? x - line.width / 2 : h == TA_RIGHT ? x - line.width : x;
  int top = v == TA_BASELINE ? y - f->ascent : v == TA_BOTTOM ? y - f->height : y;
  {
    CanvasLock lock(*st.bitmap);
    Canvas& cv = lock.canvas();
    if (cv.px != nullptr) draw_line(cv, cv.bounds(), *f, line, left, top, st);
  }
  if (update_cp) {
    std::lock_guard<std::mutex> lock(dc->mutex);
    if (h == TA_LEFT) dc->state.pos.x = x + line.width;
    if (h == TA_RIGHT) dc->state.pos.x = x - line.width;
  }
  return TRUE;
}

int DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format) {
  PLX_FAULT_POINT("DrawTextA", 0);
  auto dc = find_dc(hdc);
  if (!dc) return 0;
  if (lprc == nullptr || cchText < -1 || (lpchText == nullptr && cchText != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DCState st = dc->snapshot();
  const FontInstance* f = font_of(st);
  if (f == nullptr) return 0;
  size_t n = cchText == -1 ? std::strlen(lpchText) : static_cast<size_t>(cchText);
  std::vector<char32_t> cps = decode_utf8(lpchText ? lpchText : "", n);
  bool single = (format & DT_SINGLELINE) != 0;
  bool tabs = (format & DT_EXPANDTABS) != 0;

  // Prefixes: "&x" underlines x, "&&" is one '&', a '&' at the very end is dropped.
  Line all;
  for (size_t i = 0; i < cps.size(); ++i) {
    bool mark = false;
    if (!(format & DT_NOPREFIX) && cps[i] == U'&') {
      if (i + 1 >= cps.size()) break;
      ++i;
      mark = cps[i] != U'&';
    }
    all.text.push_back(cps[i]);
    all.underline.push_back(mark);
  }

  // Lines: CR LF, CR or LF end a line unless the text is one line, where they are dropped.
  std::vector<Line> lines(1);
  for (size_t i = 0; i < all.text.size(); ++i) {
    char32_t ch = all.text[i];
    if (ch == U'\r' || ch == U'\n') {
      if (single) continue;
      if (ch == U'\r' && i + 1 < all.text.size() && all.text[i + 1] == U'\n') ++i;
      lines.emplace_back();
      continue;
    }
    lines.back().text.push_back(ch);
    lines.back().underline.push_back(all.underline[i]);
  }
  int box_w = lprc->right - lprc->left;
  if ((format & DT_WORDBREAK) && !single) {
    std::vector<Line> wrapped;
    for (const Line& l : lines) {
      std::vector<Line> parts = word_wrap(*f, l, box_w, tabs);
      wrapped.insert(wrapped.end(), parts.begin(), parts.end());
    }
    lines.swap(wrapped);
  }
  int widest = 0;
  for (Line& l : lines) {
    layout(*f, &l, tabs);
    widest = std::max(widest, l.width);
  }
  int line_h = f->height + ((format & DT_EXTERNALLEADING) ? f->external_leading : 0);
  int total = line_h * static_cast<int>(lines.size());

  if (format & DT_CALCRECT) {
    lprc->right = lprc->left + widest;
    lprc->bottom = lprc->top + total;
    return total;
  }

  int y = lprc->top;
  bool vcentred = single && (format & DT_VCENTER);
  bool bottomed = single && (format & DT_BOTTOM) && !vcentred;
  if (vcentred) y = lprc->top + (lprc->bottom - lprc->top - total) / 2;
  if (bottomed) y = lprc->bottom - total;
  {
    CanvasLock lock(*st.bitmap);
    Canvas& cv = lock.canvas();
    RECT clip = cv.bounds();
    if (!(format & DT_NOCLIP) && !intersect(&clip, clip, *lprc)) clip = RECT{0, 0, 0, 0};
    if (cv.px != nullptr && clip.right > clip.left) {
      int ly = y;
      for (const Line& l : lines) {
        int x = lprc->left;
        if (format & DT_CENTER) {
          x = lprc->left + (box_w - l.width) / 2;
        } else if (format & DT_RIGHT) {
          x = lprc->right - l.width;
        }
        draw_line(cv, clip, *f, l, x, ly, st);
        ly += line_h;
      }
    }
  }
  if (vcentred || bottomed) return y + total - lprc->top;
  return total;
}
