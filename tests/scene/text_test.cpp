// Text as depth: the plateau is exactly what FreeType's own rendering of the glyphs covers
// by half or more, the bevel falls with the distance from it, and the font is asked to have
// every character.
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "scene.h"
#include "text_layout.h"

namespace {

// The glyphs of the layout rendered one by one into bitmaps by FreeType (FT_Render_Glyph),
// each laid where its own left and top say: the largest coverage of each pixel.
std::vector<int> FreeTypeCoverage(const scene::text::Layout& layout, int w, int h) {
  std::vector<int> cover((size_t)w * h, 0);
  FT_Library lib;
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  EXPECT_EQ(FT_New_Face(lib, layout.file.c_str(), layout.faceIndex, &face), 0);
  EXPECT_EQ(FT_Set_Char_Size(face, 0, layout.size, 72, 72), 0);
  for (const scene::text::Glyph& g : layout.glyphs) {
    EXPECT_EQ(FT_Load_Glyph(face, g.index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    FT_Outline_Translate(&face->glyph->outline, g.x, g.y);
    EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
    const FT_Bitmap& b = face->glyph->bitmap;
    for (unsigned r = 0; r < b.rows; ++r) {
      for (unsigned c = 0; c < b.width; ++c) {
        // Bitmap row r lies at height top - 1 - r above the picture's bottom edge.
        const int x = face->glyph->bitmap_left + (int)c;
        const int y = h - face->glyph->bitmap_top + (int)r;
        if (x < 0 || x >= w || y < 0 || y >= h) continue;
        int& at = cover[(size_t)y * w + x];
        at = std::max(at, (int)b.buffer[r * b.pitch + c]);
      }
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return cover;
}

scene::text::Layout LayoutOf(const scene::TextSetting& s) {
  scene::text::Font font;
  scene::text::Layout layout;
  std::string reason;
  EXPECT_TRUE(scene::text::LayOut(s, &font, &layout, &reason)) << reason;
  return layout;
}

TEST(TextDepth, ThePlateauIsWhatFreeTypeCoversByHalfOrMore) {
  scene::TextSetting s;
  s.text = "Ag\\nWave";
  s.width = 640;
  s.height = 360;
  s.plateau = 180;
  s.bevel = 5;
  s.threads = 3;
  scene::Depth16 d;
  std::string reason;
  ASSERT_TRUE(scene::DrawTextDepth(s, &d, &reason)) << reason;
  ASSERT_EQ(d.width, 640);
  ASSERT_EQ(d.height, 360);
  const std::vector<int> cover = FreeTypeCoverage(LayoutOf(s), 640, 360);
  int plateau = 0, differ = 0;
  int top = 360, bottom = -1, left = 640, right = -1;
  for (int y = 0; y < 360; ++y) {
    for (int x = 0; x < 640; ++x) {
      const size_t i = (size_t)y * 640 + x;
      const bool high = d.values[i] == 180 * 257;
      plateau += high;
      differ += high != (cover[i] >= 128);
      if (d.values[i] != 0) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  EXPECT_GT(plateau, 20000);
  EXPECT_EQ(differ, 0);
  // Two lines fill the height (or the width) within the margin of 5 % a side; the bevel
  // lies within it too.
  EXPECT_GE(top, 18);
  EXPECT_LE(bottom, 360 - 18);
  EXPECT_GE(left, 32);
  EXPECT_LE(right, 640 - 32);
  EXPECT_TRUE(bottom - top + 1 > 0.88 * 360 || right - left + 1 > 0.88 * 640)
      << top << " " << bottom << " " << left << " " << right;
}

TEST(TextDepth, TheBevelFallsWithTheDistanceFromThePlateau) {
  scene::TextSetting s;
  s.text = "Ox";
  s.width = 300;
  s.height = 160;
  s.plateau = 220;
  s.bevel = 6;
  scene::Depth16 d;
  std::string reason;
  ASSERT_TRUE(scene::DrawTextDepth(s, &d, &reason)) << reason;
  const int top = 220 * 257;
  const auto isPlateau = [&](int x, int y) {
    return x >= 0 && x < 300 && y >= 0 && y < 160 && d.values[(size_t)y * 300 + x] == top;
  };
  // Each pixel's distance to the plateau, by brute force; then the depth for each distance.
  std::map<double, std::pair<int, int>> byDistance;  // distance -> least, most depth there
  int bevelled = 0;
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 300; ++x) {
      const int v = d.values[(size_t)y * 300 + x];
      if (v == top) continue;
      double best = 1e9;
      for (int dy = -8; dy <= 8; ++dy)
        for (int dx = -8; dx <= 8; ++dx)
          if (isPlateau(x + dx, y + dy)) best = std::min(best, std::hypot(dx, dy));
      if (best >= 6.5) {
        EXPECT_EQ(v, 0) << x << "," << y;
        continue;
      }
      ASSERT_GT(v, 0) << x << "," << y << " at " << best;
      ASSERT_LT(v, top);
      ++bevelled;
      auto it = byDistance.find(best);
      if (it == byDistance.end()) {
        byDistance[best] = {v, v};
      } else {
        it->second.first = std::min(it->second.first, v);
        it->second.second = std::max(it->second.second, v);
      }
    }
  }
  EXPECT_GT(bevelled, 1000);
  // One depth for each distance, and less for more.
  int previous = top;
  for (const auto& e : byDistance) {
    EXPECT_EQ(e.second.first, e.second.second) << e.first;
    EXPECT_LT(e.second.second, previous) << e.first;
    previous = e.second.first;
  }
  // Linear in the distance from the outline, half a pixel beyond the plateau's centres.
  for (const auto& e : byDistance)
    EXPECT_NEAR(e.second.first, top * (6.5 - e.first) / 6, 1) << e.first;
}

TEST(TextDepth, ACharacterTheFontLacksIsNamed) {
  const struct {
    const char* font;
    const char* text;
    const char* reason;
  } cases[] = {
      {"DejaVu Sans", "A\xE6\x97\xA5", "the font has no character U+65E5 (\xE6\x97\xA5)"},
      // A private-use character no installed font has, even when the font is chosen for it.
      {"", "ok\xEE\x80\x80", "the font has no character U+E000 (\xEE\x80\x80)"},
      {"", "bad \xC3", "not UTF-8 text"},
      {"", " \\n\t", "no character to show"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    scene::TextSetting s;
    s.font = c.font;
    s.text = c.text;
    s.width = 200;
    s.height = 100;
    scene::Depth16 d;
    std::string reason;
    EXPECT_FALSE(scene::DrawTextDepth(s, &d, &reason));
    EXPECT_EQ(reason, c.reason);
  }
}

TEST(TextDepth, JapaneseIsSetInAFontThatHasIt) {
  for (const char* font : {"", "IPAGothic"}) {
    SCOPED_TRACE(font);
    scene::TextSetting s;
    s.font = font;
    s.text = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語
    s.width = 480;
    s.height = 200;
    const scene::text::Layout layout = LayoutOf(s);
    const std::string file = std::filesystem::canonical(layout.file).string();
    EXPECT_NE(file.find("ipafont-gothic"), std::string::npos) << file;
    EXPECT_EQ(layout.glyphs.size(), 3u);
    scene::Depth16 d;
    std::string reason;
    ASSERT_TRUE(scene::DrawTextDepth(s, &d, &reason)) << reason;
    const std::vector<int> cover = FreeTypeCoverage(layout, 480, 200);
    int plateau = 0, differ = 0;
    for (size_t i = 0; i < d.values.size(); ++i) {
      const bool high = d.values[i] == 200 * 257;
      plateau += high;
      differ += high != (cover[i] >= 128);
    }
    EXPECT_GT(plateau, 5000);
    EXPECT_EQ(differ, 0);
  }
}

}  // namespace
