// Text as depth: the glyphs' coverage as FreeType renders it, the pixels covered by half or
// more as a plateau, and a bevel about it from each pixel's distance to the plateau.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "scene.h"
#include "text_distance.h"
#include "text_layout.h"

namespace scene {

namespace {

struct Coverage {
  int width, height;
  uint8_t* values;  // row 0 at the top
};

// FreeType's spans (rows counted up from the bottom) into the coverage, the larger value
// kept where glyphs overlap.
void TakeSpans(int y, int count, const FT_Span* spans, void* user) {
  Coverage* c = static_cast<Coverage*>(user);
  if (y < 0 || y >= c->height) return;
  uint8_t* row = c->values + (size_t)(c->height - 1 - y) * (size_t)c->width;
  for (int i = 0; i < count; ++i) {
    const int x0 = std::max(0, (int)spans[i].x);
    const int x1 = std::min(c->width, (int)spans[i].x + (int)spans[i].len);
    for (int x = x0; x < x1; ++x) row[x] = std::max(row[x], spans[i].coverage);
  }
}

bool Render(const text::Font& font, const text::Layout& layout, Coverage* coverage,
            std::string* reason) {
  FT_Face face = font.face();
  for (const text::Glyph& g : layout.glyphs) {
    const FT_Error error = FT_Load_Glyph(face, g.index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    if (error != 0) {
      *reason = "the font's glyph " + std::to_string(g.index) + " cannot be read";
      return false;
    }
    FT_Outline* outline = &face->glyph->outline;
    FT_Outline_Translate(outline, g.x, g.y);
    FT_Raster_Params params{};
    params.source = outline;
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = TakeSpans;
    params.user = coverage;
    params.clip_box.xMin = 0;
    params.clip_box.yMin = 0;
    params.clip_box.xMax = coverage->width;
    params.clip_box.yMax = coverage->height;
    const FT_Error drawn = FT_Outline_Render(font.library(), outline, &params);
    if (drawn != 0) {
      *reason = "the font's glyph " + std::to_string(g.index) + " cannot be drawn";
      return false;
    }
  }
  return true;
}

}  // namespace

bool DrawTextDepth(const TextSetting& setting, Depth16* out, std::string* reason) {
  const int w = std::max(1, setting.width), h = std::max(1, setting.height);
  const int plateau = std::min(255, std::max(1, setting.plateau)) * 257;
  const int bevel = text::ClampedBevel(setting);
  text::Font font;
  text::Layout layout;
  TextSetting fitted = setting;
  fitted.width = w;
  fitted.height = h;
  if (!text::LayOut(fitted, &font, &layout, reason)) return false;

  std::vector<uint8_t> covered((size_t)w * (size_t)h, 0);
  Coverage coverage{w, h, covered.data()};
  if (!Render(font, layout, &coverage, reason)) return false;
  // The plateau: coverage of half or more (128 of 255).
  for (uint8_t& c : covered) c = c >= 128;

  out->width = w;
  out->height = h;
  out->values.assign((size_t)w * (size_t)h, 0);
  uint16_t* values = out->values.data();
  if (bevel == 0) {
    for (size_t i = 0; i < covered.size(); ++i)
      if (covered[i]) values[i] = (uint16_t)plateau;
    return true;
  }
  // Outside the plateau the outline lies half a pixel short of the nearest plateau pixel's
  // centre; the depth falls from the plateau there to 0 `bevel` pixels further out.
  const double reach = bevel + 0.5;
  const int limit = (int)std::ceil(reach) + 1;
  text::ForEachDistanceRow(covered.data(), w, h, limit, std::max(1, setting.threads),
                           [&](int y, const uint32_t* d2) {
                             uint16_t* row = values + (size_t)y * (size_t)w;
                             for (int x = 0; x < w; ++x) {
                               if (d2[x] == 0) {
                                 row[x] = (uint16_t)plateau;
                               } else {
                                 const double d = std::sqrt((double)d2[x]);
                                 if (d < reach)
                                   row[x] = (uint16_t)std::lround(plateau * (reach - d) / bevel);
                               }
                             }
                           });
  return true;
}

}  // namespace scene
