// Text: metrics, extents, DrawTextA layout flags, prefixes, fallback glyphs and a few
// golden images.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "gdi_fixture.h"
#include "test_png.h"

using gdi_test::Surface;

namespace {

// The box around every pixel that is not `bg`; empty (right <= left) when there is none.
RECT Ink(const Surface& s, uint32_t bg = 0) {
  RECT r{s.w(), s.h(), 0, 0};
  auto px = s.Pixels();
  for (int y = 0; y < s.h(); ++y) {
    for (int x = 0; x < s.w(); ++x) {
      if (px[static_cast<size_t>(y) * s.w() + x] == bg) continue;
      r.left = std::min<LONG>(r.left, x);
      r.top = std::min<LONG>(r.top, y);
      r.right = std::max<LONG>(r.right, x + 1);
      r.bottom = std::max<LONG>(r.bottom, y + 1);
    }
  }
  return r;
}

SIZE Extent(HDC dc, const char* s) {
  SIZE size{-1, -1};
  EXPECT_TRUE(GetTextExtentPoint32A(dc, s, static_cast<int>(std::strlen(s)), &size)) << s;
  return size;
}

class GdiText : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTextColor(s.dc, RGB(255, 255, 255));
    SetBkMode(s.dc, TRANSPARENT);
  }
  Surface s{160, 60};
};

TEST_F(GdiText, SystemFontMetrics) {
  TEXTMETRICA tm{};
  ASSERT_TRUE(GetTextMetricsA(s.dc, &tm));
  EXPECT_EQ(tm.tmHeight, 16);  // a fixed cell height, the same on every machine
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  EXPECT_GT(tm.tmAscent, tm.tmDescent);
  EXPECT_GT(tm.tmAveCharWidth, 3);
  EXPECT_LT(tm.tmAveCharWidth, 16);
  EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
  EXPECT_FALSE(GetTextMetricsA(s.dc, nullptr));
}

TEST_F(GdiText, FontHeightsAsRequested) {
  const struct {
    LONG height;
    int weight;
  } cases[] = {{24, FW_NORMAL}, {-24, FW_NORMAL}, {13, FW_BOLD}, {-40, FW_NORMAL}};
  for (const auto& c : cases) {
    HFONT f = CreateFontA(c.height, 0, 0, 0, c.weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                          "DejaVu Sans");
    ASSERT_NE(f, nullptr);
    HGDIOBJ old = SelectObject(s.dc, f);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(s.dc, &tm));
    if (c.height > 0) {
      EXPECT_EQ(tm.tmHeight, c.height);  // cell height
    } else {
      EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -c.height);  // character height
    }
    EXPECT_EQ(tm.tmWeight, c.weight);
    SIZE sz = Extent(s.dc, "Hello");
    EXPECT_EQ(sz.cy, tm.tmHeight);
    SelectObject(s.dc, old);
    LOGFONTA lf{};
    EXPECT_EQ(GetObjectA(f, sizeof(lf), &lf), static_cast<int>(sizeof(lf)));
    EXPECT_EQ(lf.lfHeight, c.height);
    EXPECT_STREQ(lf.lfFaceName, "DejaVu Sans");
    EXPECT_TRUE(DeleteObject(f));
  }
  // Bold is wider than regular at the same height.
  HFONT reg = CreateFontA(20, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
  HFONT bold = CreateFontA(20, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
  HGDIOBJ old = SelectObject(s.dc, reg);
  LONG w_reg = Extent(s.dc, "Wide text").cx;
  SelectObject(s.dc, bold);
  LONG w_bold = Extent(s.dc, "Wide text").cx;
  SelectObject(s.dc, old);
  EXPECT_GT(w_bold, w_reg);
  DeleteObject(reg);
  DeleteObject(bold);
}

TEST_F(GdiText, ExtentsAddUpAndGrowWithTheString) {
  SIZE a = Extent(s.dc, "A"), ab = Extent(s.dc, "AB"), b = Extent(s.dc, "B");
  EXPECT_GT(a.cx, 0);
  EXPECT_EQ(ab.cx, a.cx + b.cx);
  EXPECT_LT(Extent(s.dc, "Plex").cx, Extent(s.dc, "Plexidoscope").cx);
  // Line breaks are ordinary (empty) characters here: one line high.
  SIZE two = Extent(s.dc, "A\r\nB");
  EXPECT_EQ(two.cy, a.cy);
  EXPECT_EQ(two.cx, ab.cx);
  SIZE none{-1, -1};
  EXPECT_TRUE(GetTextExtentPoint32A(s.dc, "", 0, &none));
  EXPECT_EQ(none.cx, 0);
  EXPECT_EQ(none.cy, a.cy);
  // Multibyte characters count by bytes; a cut character is replaced, never overrun.
  const char* jp = "遠近";
  SIZE j1{}, j2{};
  EXPECT_TRUE(GetTextExtentPoint32A(s.dc, jp, 3, &j1));
  EXPECT_TRUE(GetTextExtentPoint32A(s.dc, jp, 6, &j2));
  EXPECT_GT(j1.cx, 0);
  EXPECT_GT(j2.cx, j1.cx);
  SIZE cut{};
  EXPECT_TRUE(GetTextExtentPoint32A(s.dc, jp, 4, &cut));
  EXPECT_GT(cut.cx, j1.cx);
  EXPECT_FALSE(GetTextExtentPoint32A(s.dc, "x", -1, &cut));
  EXPECT_FALSE(GetTextExtentPoint32A(s.dc, "x", 1, nullptr));
}

TEST_F(GdiText, CalcRectMeasuresAndDrawsNothing) {
  RECT r{10, 5, 200, 100};
  int h = DrawTextA(s.dc, "Plexidoscope", -1, &r, DT_SINGLELINE | DT_CALCRECT);
  SIZE e = Extent(s.dc, "Plexidoscope");
  EXPECT_EQ(h, e.cy);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 5);
  EXPECT_EQ(r.right, 10 + e.cx);
  EXPECT_EQ(r.bottom, 5 + e.cy);
  RECT m{0, 0, 100, 100};
  int h2 = DrawTextA(s.dc, "short\nmuch longer line\r\nx", -1, &m, DT_CALCRECT);
  EXPECT_EQ(h2, 3 * e.cy);
  EXPECT_EQ(m.bottom, 3 * e.cy);
  EXPECT_EQ(m.right, Extent(s.dc, "much longer line").cx);
  RECT ink = Ink(s);
  EXPECT_LE(ink.right, ink.left);  // nothing was drawn
}

TEST_F(GdiText, WordBreakWrapsAtBlanks) {
  const char* text = "one two three four five six";
  SIZE word = Extent(s.dc, "three");
  RECT r{0, 0, word.cx + 4, 0};
  int h = DrawTextA(s.dc, text, -1, &r, DT_WORDBREAK | DT_CALCRECT);
  TEXTMETRICA tm;
  GetTextMetricsA(s.dc, &tm);
  EXPECT_GE(h, 4 * tm.tmHeight);
  EXPECT_EQ(h % tm.tmHeight, 0);
  EXPECT_LE(r.right, word.cx + 4);
  // A word wider than the box keeps its own line and widens the measured box.
  RECT narrow{0, 0, 5, 0};
  DrawTextA(s.dc, "a enormousword b", -1, &narrow, DT_WORDBREAK | DT_CALCRECT);
  EXPECT_EQ(narrow.right, Extent(s.dc, "enormousword").cx);
  EXPECT_EQ(narrow.bottom, 3 * tm.tmHeight);
}

TEST_F(GdiText, AlignmentFlagsPlaceTheText) {
  const char* text = "Align";
  SIZE e = Extent(s.dc, text);
  const RECT box{20, 10, 140, 50};
  RECT left_ink;
  {
    s.Fill(0);
    RECT r = box;
    EXPECT_EQ(DrawTextA(s.dc, text, -1, &r, DT_SINGLELINE), e.cy);
    left_ink = Ink(s);
    ASSERT_GT(left_ink.right, left_ink.left);
    EXPECT_GE(left_ink.left, box.left);
    EXPECT_LT(left_ink.left, box.left + 3);
    EXPECT_GE(left_ink.top, box.top);
  }
  const struct {
    UINT flags;
    int dx, dy;  // expected shift of the ink against DT_LEFT | DT_TOP
    int result;
  } cases[] = {
      {DT_CENTER, (120 - e.cx) / 2, 0, e.cy},
      {DT_RIGHT, 120 - e.cx, 0, e.cy},
      {DT_VCENTER, 0, (40 - e.cy) / 2, (40 - e.cy) / 2 + e.cy},
      {DT_BOTTOM, 0, 40 - e.cy, 40},
      {DT_CENTER | DT_VCENTER, (120 - e.cx) / 2, (40 - e.cy) / 2, (40 - e.cy) / 2 + e.cy},
  };
  for (const auto& c : cases) {
    s.Fill(0);
    RECT r = box;
    EXPECT_EQ(DrawTextA(s.dc, text, -1, &r, c.flags | DT_SINGLELINE), c.result) << c.flags;
    RECT ink = Ink(s);
    EXPECT_EQ(ink.left - left_ink.left, c.dx) << c.flags;
    EXPECT_EQ(ink.top - left_ink.top, c.dy) << c.flags;
    EXPECT_EQ(ink.right - ink.left, left_ink.right - left_ink.left) << c.flags;
  }
}

TEST_F(GdiText, ClippedToTheRectangleUnlessNoClip) {
  RECT r{10, 10, 18, 30};
  DrawTextA(s.dc, "WWWWWW", -1, &r, DT_SINGLELINE);
  RECT ink = Ink(s);
  EXPECT_LE(ink.right, 18);
  EXPECT_GT(ink.right, 10);
  s.Fill(0);
  DrawTextA(s.dc, "WWWWWW", -1, &r, DT_SINGLELINE | DT_NOCLIP);
  EXPECT_GT(Ink(s).right, 30);
}

TEST_F(GdiText, PrefixesUnderlineAndDoubleAmpersandIsOne) {
  // "&&" draws exactly what a literal "&" draws.
  Surface a(60, 20), b(60, 20);
  for (Surface* x : {&a, &b}) {
    SetTextColor(x->dc, RGB(255, 255, 255));
    SetBkMode(x->dc, TRANSPARENT);
  }
  RECT r{0, 0, 60, 20};
  DrawTextA(a.dc, "a&&b", -1, &r, 0);
  DrawTextA(b.dc, "a&b", -1, &r, DT_NOPREFIX);
  EXPECT_EQ(a.Pixels(), b.Pixels());
  // "&x" is "x" plus an underline below the baseline, under the x only.
  a.Fill(0);
  b.Fill(0);
  DrawTextA(a.dc, "&x", -1, &r, 0);
  DrawTextA(b.dc, "x", -1, &r, DT_NOPREFIX);
  TEXTMETRICA tm;
  GetTextMetricsA(a.dc, &tm);
  auto pa = a.Pixels(), pb = b.Pixels();
  int differing = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 60; ++x) {
      if (pa[y * 60 + x] == pb[y * 60 + x]) continue;
      ++differing;
      EXPECT_GT(y, tm.tmAscent - 1) << x << "," << y;
      EXPECT_LT(x, Extent(a.dc, "x").cx) << x << "," << y;
    }
  }
  EXPECT_GT(differing, 0);
  // Without DT_NOPREFIX the '&' itself takes no room.
  RECT m1{0, 0, 100, 20}, m2 = m1;
  DrawTextA(a.dc, "&File", -1, &m1, DT_CALCRECT);
  DrawTextA(a.dc, "&File", -1, &m2, DT_CALCRECT | DT_NOPREFIX);
  EXPECT_EQ(m1.right, Extent(a.dc, "File").cx);
  EXPECT_EQ(m2.right, Extent(a.dc, "&File").cx);
}

TEST_F(GdiText, OpaqueModePaintsTheCell) {
  SetBkMode(s.dc, OPAQUE);
  SetBkColor(s.dc, RGB(0, 0, 255));
  ASSERT_TRUE(TextOutA(s.dc, 5, 7, "Hi", 2));
  SIZE e = Extent(s.dc, "Hi");
  RECT cell = Ink(s);
  EXPECT_EQ(cell.left, 5);
  EXPECT_EQ(cell.top, 7);
  EXPECT_EQ(cell.right, 5 + e.cx);
  EXPECT_EQ(cell.bottom, 7 + e.cy);
  EXPECT_EQ(s.At(5, 7), 0x0000FFu);  // a corner of the cell is background, not ink
  SetBkMode(s.dc, TRANSPARENT);
  s.Fill(0);
  TextOutA(s.dc, 5, 7, "Hi", 2);
  EXPECT_NE(s.At(5, 7), 0x0000FFu);
}

TEST_F(GdiText, TextAlignReferencePoints) {
  SIZE e = Extent(s.dc, "Ref");
  TEXTMETRICA tm;
  GetTextMetricsA(s.dc, &tm);
  TextOutA(s.dc, 50, 30, "Ref", 3);
  RECT base = Ink(s);
  const struct {
    UINT align;
    int dx, dy;
  } cases[] = {{TA_RIGHT, -e.cx, 0},
               {TA_CENTER, -e.cx / 2, 0},
               {TA_BOTTOM, 0, -tm.tmHeight},
               {TA_BASELINE, 0, -tm.tmAscent}};
  for (const auto& c : cases) {
    s.Fill(0);
    SetTextAlign(s.dc, c.align);
    TextOutA(s.dc, 50, 30, "Ref", 3);
    RECT ink = Ink(s);
    EXPECT_EQ(ink.left - base.left, c.dx) << c.align;
    EXPECT_EQ(ink.top - base.top, c.dy) << c.align;
  }
  // TA_UPDATECP draws at the current position and moves it along.
  s.Fill(0);
  SetTextAlign(s.dc, TA_UPDATECP);
  MoveToEx(s.dc, 50, 30, nullptr);
  TextOutA(s.dc, 0, 0, "Ref", 3);
  EXPECT_EQ(Ink(s).left, base.left);
  POINT p;
  GetCurrentPositionEx(s.dc, &p);
  EXPECT_EQ(p.x, 50 + e.cx);
  SetTextAlign(s.dc, TA_LEFT | TA_TOP);
}

// Ink of one character drawn alone at (2, 2) on a fresh surface.
std::vector<uint32_t> Glyph(const char* utf8) {
  Surface g(40, 30);
  SetTextColor(g.dc, RGB(255, 255, 255));
  SetBkMode(g.dc, TRANSPARENT);
  TextOutA(g.dc, 2, 2, utf8, static_cast<int>(std::strlen(utf8)));
  return g.Pixels();
}

TEST(GdiTextFallback, JapaneseDrawsRealGlyphsNotBoxes) {
  auto missing = Glyph("\xF4\x8F\xBF\xBD");  // U+10FFFD: no face has it
  int missing_ink = 0;
  for (uint32_t v : missing) missing_ink += v != 0;
  for (const char* jp : {"遠", "近", "画", "ラ", "ン", "ダ", "ム"}) {
    auto g = Glyph(jp);
    int ink = 0;
    for (uint32_t v : g) ink += v != 0;
    EXPECT_GT(ink, 10) << jp;
    EXPECT_NE(g, missing) << jp;
  }
  // Two different characters look different.
  EXPECT_NE(Glyph("遠"), Glyph("近"));
  (void)missing_ink;
}

// ---- Golden images ----------------------------------------------------------------------
// The green channel of white-on-black text, compared with a stored grey image: a pixel
// may differ by up to 64 levels, and at most 1% of the pixels may differ by more (font
// hinting and rasteriser versions move edges by a fraction of a pixel). On failure both
// images are written as PNG next to the test's temporary files. With
// PLX_GDI_RECORD_GOLDEN=1 the stored images are rewritten instead.

// Writes a grey picture as a PNG a person can open next to the golden one.
void WriteGreyPng(const std::string& path, int w, int h, const std::vector<uint8_t>& grey) {
  testpng::WriteFile(path, testpng::Encode(w, h, [&](int x, int y) {
                       return 0xFF000000u | grey[static_cast<size_t>(y) * w + x] * 0x010101u;
                     }));
}

bool ReadPgm(const std::string& path, int* w, int* h, std::vector<uint8_t>* px) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string magic;
  int maxval;
  in >> magic >> *w >> *h >> maxval;
  in.get();
  if (magic != "P5" || maxval != 255 || *w <= 0 || *h <= 0) return false;
  px->resize(static_cast<size_t>(*w) * *h);
  in.read(reinterpret_cast<char*>(px->data()), static_cast<std::streamsize>(px->size()));
  return static_cast<bool>(in);
}

void WritePgm(const std::string& path, int w, int h, const std::vector<uint8_t>& px) {
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << w << " " << h << "\n255\n";
  out.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
}

void ExpectGolden(const std::string& name, const Surface& s) {
  std::vector<uint8_t> got;
  for (uint32_t v : s.Pixels()) got.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  std::string path = std::string(GDI_GOLDEN_DIR) + "/" + name + ".pgm";
  const char* record = std::getenv("PLX_GDI_RECORD_GOLDEN");
  if (record != nullptr && record[0] == '1') {
    WritePgm(path, s.w(), s.h(), got);
    return;
  }
  int w = 0, h = 0;
  std::vector<uint8_t> want;
  ASSERT_TRUE(ReadPgm(path, &w, &h, &want)) << path;
  ASSERT_EQ(w, s.w());
  ASSERT_EQ(h, s.h());
  int far = 0;
  for (size_t i = 0; i < got.size(); ++i) far += std::abs(got[i] - want[i]) > 64;
  int ink = 0;
  for (uint8_t v : got) ink += v != 0;
  EXPECT_GT(ink, 0) << name;
  if (far * 100 > static_cast<int>(got.size())) {
    std::string dir = ::testing::TempDir();
    WriteGreyPng(dir + name + "-actual.png", w, h, got);
    WriteGreyPng(dir + name + "-expected.png", w, h, want);
    ADD_FAILURE() << name << ": " << far << " of " << got.size()
                  << " pixels differ by more than 64; see " << dir << name << "-actual.png";
  }
}

TEST(GdiTextGolden, SystemFontLatin) {
  Surface s(200, 20);
  SetTextColor(s.dc, RGB(255, 255, 255));
  SetBkMode(s.dc, TRANSPARENT);
  TextOutA(s.dc, 2, 2, "Plexidoscope 0123 &Wg", 21);
  ExpectGolden("system_latin", s);
}

TEST(GdiTextGolden, JapaneseTitleCentred) {
  Surface s(220, 40);
  SetTextColor(s.dc, RGB(255, 255, 255));
  SetBkMode(s.dc, TRANSPARENT);
  RECT r{0, 0, 220, 40};
  DrawTextA(s.dc, "遠近を明るさで表現", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  ExpectGolden("japanese_centred", s);
}

}  // namespace
