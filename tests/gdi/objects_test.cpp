// Handles, stock objects, DC defaults, bitmap formats, selection and deletion rules,
// window DCs and thread safety.
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "gdi_fixture.h"

using gdi_test::FakeFramebuffer;
using gdi_test::Surface;

namespace {

// Reads a bitmap's attributes. GetObjectA returns the number of bytes it stored, so a full BITMAP
// shows that the handle names a bitmap. On failure the test goes on with whatever the zeroed
// struct holds, since EXPECT doesn't stop it.
BITMAP Describe(HBITMAP bm) {
  BITMAP info{};
  EXPECT_EQ(GetObjectA(bm, sizeof(info), &info), static_cast<int>(sizeof(info)));
  return info;
}

TEST(GdiStock, SameHandleEveryCallAndDeletingIsHarmless) {
  const int indices[] = {WHITE_BRUSH,      LTGRAY_BRUSH,  GRAY_BRUSH,     DKGRAY_BRUSH, BLACK_BRUSH,
                         NULL_BRUSH,       WHITE_PEN,     BLACK_PEN,      NULL_PEN,     SYSTEM_FONT,
                         DEFAULT_GUI_FONT, ANSI_VAR_FONT, ANSI_FIXED_FONT};
  for (int i : indices) {
    HGDIOBJ a = GetStockObject(i);
    ASSERT_NE(a, nullptr) << i;
    EXPECT_EQ(GetStockObject(i), a) << i;
    // Deleting a stock object reports success but must leave the handle usable, because drawing
    // code may delete whatever SelectObject gave back, stock or not.
    EXPECT_TRUE(DeleteObject(a)) << i;
    EXPECT_EQ(GetStockObject(i), a) << i;
    EXPECT_NE(GetObjectType(a), 0u) << i;
  }
  EXPECT_EQ(GetStockObject(HOLLOW_BRUSH), GetStockObject(NULL_BRUSH));
  SetLastError(0);
  // Index 9 lies in a gap of the stock numbering, between NULL_PEN (8) and OEM_FIXED_FONT (10).
  EXPECT_EQ(GetStockObject(9), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(GdiStock, StockBrushColoursFill) {
  Surface s(1, 1);
  const struct {
    int index;
    uint32_t pixel;
  } cases[] = {{WHITE_BRUSH, 0xFFFFFF},
               {LTGRAY_BRUSH, 0xC0C0C0},
               {GRAY_BRUSH, 0x808080},
               {DKGRAY_BRUSH, 0x404040},
               {BLACK_BRUSH, 0x000000}};
  RECT r{0, 0, 1, 1};
  for (const auto& c : cases) {
    // The surface is first filled with a colour none of the brushes has, so a FillRect that draws
    // nothing can't pass on the pixel left by the previous case.
    s.Fill(0x123456);
    EXPECT_TRUE(FillRect(s.dc, &r, static_cast<HBRUSH>(GetStockObject(c.index))));
    EXPECT_EQ(s.At(0, 0), c.pixel) << c.index;
  }
}

TEST(GdiDC, NewMemoryDCHasTheDocumentedDefaults) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetObjectType(dc), static_cast<DWORD>(OBJ_MEMDC));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
  // A new memory DC holds a 1 x 1 monochrome bitmap, so a bitmap of the wanted size and format has
  // to be selected before real drawing.
  HBITMAP def = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
  ASSERT_NE(def, nullptr);
  BITMAP info = Describe(def);
  EXPECT_EQ(info.bmWidth, 1);
  EXPECT_EQ(info.bmHeight, 1);
  EXPECT_EQ(info.bmBitsPixel, 1);
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  EXPECT_EQ(GetBkColor(dc), RGB(255, 255, 255));
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_EQ(GetPolyFillMode(dc), ALTERNATE);
  EXPECT_EQ(GetROP2(dc), R2_COPYPEN);
  POINT p{7, 7};
  EXPECT_TRUE(GetCurrentPositionEx(dc, &p));
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  EXPECT_EQ(GetCurrentObject(dc, 99), nullptr);
  // Setters hand back the previous value.
  EXPECT_EQ(SetTextColor(dc, RGB(1, 2, 3)), RGB(0, 0, 0));
  EXPECT_EQ(SetTextColor(dc, 0), RGB(1, 2, 3));
  EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
  // 77 is no background mode: the setter returns 0 and the TRANSPARENT set just before must stay.
  EXPECT_EQ(SetBkMode(dc, 77), 0);
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  POINT prev;
  EXPECT_TRUE(MoveToEx(dc, 5, 6, &prev));
  EXPECT_TRUE(MoveToEx(dc, 1, 1, &prev));
  EXPECT_EQ(prev.x, 5);
  EXPECT_EQ(prev.y, 6);
  EXPECT_TRUE(DeleteDC(dc));
}

TEST(GdiBitmap, CompatibleBitmapFollowsTheDCsFormat) {
  auto fb = std::make_shared<FakeFramebuffer>(8, 4);
  HDC wnd = plx::CreateTargetDC(fb);
  ASSERT_NE(wnd, nullptr);
  // `fresh` keeps its monochrome default bitmap although it was made from a 32-bit window DC,
  // while `coloured` gets a 32-bit one selected. The cases below show that a new bitmap follows
  // the one selected at that moment, not the DC the memory DC was made from.
  HDC fresh = CreateCompatibleDC(wnd);
  HDC coloured = CreateCompatibleDC(nullptr);
  HBITMAP colour_bm = CreateCompatibleBitmap(wnd, 3, 3);
  HGDIOBJ old = SelectObject(coloured, colour_bm);
  ASSERT_NE(old, nullptr);

  // A zero width or height is not an error: the result is a 1 x 1 monochrome bitmap, even for a DC
  // whose format is 32-bit.
  const struct {
    const char* what;
    HDC dc;
    int cx, cy;
    int width, height, bpp;
  } cases[] = {
      {"window DC", wnd, 5, 2, 5, 2, 32},
      {"memory DC with its default bitmap", fresh, 5, 2, 5, 2, 1},
      {"memory DC holding a colour bitmap", coloured, 5, 2, 5, 2, 32},
      {"zero width", wnd, 0, 7, 1, 1, 1},
      {"zero height", coloured, 7, 0, 1, 1, 1},
  };
  for (const auto& c : cases) {
    HBITMAP bm = CreateCompatibleBitmap(c.dc, c.cx, c.cy);
    ASSERT_NE(bm, nullptr) << c.what;
    BITMAP info = Describe(bm);
    EXPECT_EQ(info.bmWidth, c.width) << c.what;
    EXPECT_EQ(info.bmHeight, c.height) << c.what;
    EXPECT_EQ(info.bmBitsPixel, c.bpp) << c.what;
    EXPECT_TRUE(DeleteObject(bm)) << c.what;
  }

  // Negative sides are invalid arguments, while sizes that are too large count as lack of memory.
  // 40000 x 1 and 1 x 32768 are small in bytes yet refused for their long side; 32767 x 32767
  // would need 4,294,705,156 bytes.
  const struct {
    int cx, cy;
    DWORD error;
  } refused[] = {{-1, 4, ERROR_INVALID_PARAMETER},        {4, -1, ERROR_INVALID_PARAMETER},
                 {40000, 1, ERROR_NOT_ENOUGH_MEMORY},     {1, 32768, ERROR_NOT_ENOUGH_MEMORY},
                 {20000, 20000, ERROR_NOT_ENOUGH_MEMORY},  // 1.6 GB of pixels
                 {32767, 32767, ERROR_NOT_ENOUGH_MEMORY}};
  for (const auto& r : refused) {
    // The last error is cleared before each call, so the value read afterwards must have been set
    // by that call and not by an earlier case.
    SetLastError(0);
    EXPECT_EQ(CreateCompatibleBitmap(wnd, r.cx, r.cy), nullptr) << r.cx << "x" << r.cy;
    EXPECT_EQ(GetLastError(), r.error) << r.cx << "x" << r.cy;
  }
  SetLastError(0);
  EXPECT_EQ(CreateCompatibleBitmap(nullptr, 4, 4), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // The old bitmap goes back first, because an object that is still selected can't be deleted.
  SelectObject(coloured, old);
  EXPECT_TRUE(DeleteObject(colour_bm));
  EXPECT_TRUE(DeleteDC(coloured));
  EXPECT_TRUE(DeleteDC(fresh));
  EXPECT_TRUE(plx::DeleteTargetDC(wnd));
}

TEST(GdiBitmap, CreateBitmapTakesInitialRowsAndMonochromeReadsAsBlackAndWhite) {
  // 3 x 2 monochrome, rows padded to two bytes, leftmost pixel in the high bit.
  const uint8_t mono_rows[] = {0xA0, 0x00, 0x40, 0x00};
  HBITMAP m = CreateBitmap(3, 2, 1, 1, mono_rows);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Describe(m).bmBitsPixel, 1);
  EXPECT_EQ(Describe(m).bmWidthBytes, 2);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, m);
  // The top three bits of 0xA0 are 101, so row 0 reads white, black, white; those of 0x40 are 010,
  // so row 1 is white in the middle only.
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 2, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 0, 0));
  // As a DIB it reads as 32-bit black and white; the attribute query reports 1 bpp.
  BITMAPINFO q{};
  q.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // With null pixels and a biBitCount of 0, GetDIBits copies no rows and fills in the header
  // instead.
  ASSERT_NE(GetDIBits(dc, m, 0, 2, nullptr, &q, DIB_RGB_COLORS), 0);
  EXPECT_EQ(q.bmiHeader.biBitCount, 1);
  BITMAPINFO bi{};
  // The height of -2 makes the rows top-down, so px[0] to px[2] are the top line, in the order
  // GetPixel was asked above.
  bi.bmiHeader = BITMAPINFOHEADER{40, 3, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<uint32_t> px(6);
  EXPECT_EQ(GetDIBits(dc, m, 0, 2, px.data(), &bi, DIB_RGB_COLORS), 2);
  EXPECT_EQ(px, (std::vector<uint32_t>{0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF, 0}));
  // Colour written into it is matched to black or white.
  std::vector<uint32_t> in = {0xE0E0E0, 0x202020, 0x808080, 0x7F7F7F, 0xFF0000, 0x00FF00};
  // Grey 0x80 becomes white and 0x7F black. Pure red turns black but pure green white, so the
  // channels don't weigh the same: the match goes by brightness.
  EXPECT_EQ(SetDIBits(dc, m, 0, 2, in.data(), &bi, DIB_RGB_COLORS), 2);
  EXPECT_EQ(GetDIBits(dc, m, 0, 2, px.data(), &bi, DIB_RGB_COLORS), 2);
  EXPECT_EQ(px, (std::vector<uint32_t>{0xFFFFFF, 0, 0xFFFFFF, 0, 0, 0xFFFFFF}));
  SelectObject(dc, old);
  DeleteObject(m);

  const uint32_t colour[] = {0x112233, 0xFF445566};
  HBITMAP c = CreateBitmap(2, 1, 1, 32, colour);
  old = SelectObject(dc, c);
  // The stored pixel is 0x00RRGGBB while a COLORREF has red in its lowest byte, so the comparison
  // goes through RGB(). The high byte is dropped: 0xFF445566 reads as 0x44, 0x55, 0x66.
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0x11, 0x22, 0x33));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0x44, 0x55, 0x66));
  SelectObject(dc, old);
  DeleteObject(c);
  DeleteDC(dc);
  // One plane with 1 or 32 bits was accepted above. 24 and 8 bits are refused here, and so are
  // plane counts of 2 and 0.
  const struct { UINT planes, bits; } refused[] = {{1, 24}, {1, 8}, {2, 1}, {0, 32}};
  for (const auto& r : refused) {
    SetLastError(0);
    EXPECT_EQ(CreateBitmap(2, 2, r.planes, r.bits, nullptr), nullptr) << r.planes << "/" << r.bits;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST(GdiSelect, BitmapLivesInOneDCAtATime) {
  HDC a = CreateCompatibleDC(nullptr);
  HDC b = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateBitmap(2, 2, 1, 32, nullptr);
  HGDIOBJ def_a = SelectObject(a, bm);
  ASSERT_NE(def_a, nullptr);
  EXPECT_EQ(GetCurrentObject(a, OBJ_BITMAP), bm);
  SetLastError(0);
  EXPECT_EQ(SelectObject(b, bm), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Selecting it again where it already is returns it.
  EXPECT_EQ(SelectObject(a, bm), bm);
  // The default bitmap is shared by every memory DC.
  EXPECT_NE(SelectObject(b, def_a), nullptr);
  EXPECT_EQ(SelectObject(a, def_a), bm);
  // Once `a` has let go of the bitmap, `b` may take it. What `b` hands back is the very default
  // bitmap that `a` gave, since both started with the same one.
  HGDIOBJ def_b = SelectObject(b, bm);
  EXPECT_EQ(def_b, def_a);
  EXPECT_EQ(SelectObject(b, def_b), bm);
  EXPECT_TRUE(DeleteObject(bm));
  DeleteDC(a);
  DeleteDC(b);
}

TEST(GdiSelect, BadHandlesFailWithInvalidHandle) {
  Surface s(2, 2);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
  ASSERT_TRUE(DeleteObject(pen));
  HDC dead = CreateCompatibleDC(nullptr);
  ASSERT_TRUE(DeleteDC(dead));
  int dummy = 0;
  // Each case has exactly one bad handle and one good one, so the error can't come from the other
  // argument.
  const struct {
    const char* what;
    HDC dc;
    HGDIOBJ obj;
  } cases[] = {
      {"deleted pen", s.dc, pen},
      {"deleted DC", dead, GetStockObject(BLACK_PEN)},
      {"a DC as an object", s.dc, s.dc},
      {"null object", s.dc, nullptr},
      {"a pointer that is no handle", s.dc, &dummy},
      {"a system colour index", s.dc, reinterpret_cast<HGDIOBJ>(COLOR_WINDOW + 1)},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(SelectObject(c.dc, c.obj), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << c.what;
  }
  // Every call on a stale DC reports it.
  SetLastError(0);
  // SetPixel reports failure as -1, because 0 is black and thus a valid result. The calls after it
  // report failure as zero.
  EXPECT_EQ(SetPixel(dead, 0, 0, 0), static_cast<COLORREF>(-1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  RECT r{0, 0, 1, 1};
  EXPECT_EQ(FillRect(dead, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
  EXPECT_FALSE(LineTo(dead, 1, 1));
  EXPECT_FALSE(BitBlt(s.dc, 0, 0, 1, 1, dead, 0, 0, SRCCOPY));
  EXPECT_FALSE(DeleteDC(dead));
  SetLastError(0);
  EXPECT_FALSE(DeleteObject(pen));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetObjectType(pen), 0u);
  // The kind tag keeps a DC from being deleted as an object and the reverse.
  EXPECT_FALSE(DeleteObject(s.dc));
  EXPECT_FALSE(DeleteDC(reinterpret_cast<HDC>(s.bm)));
  // The surface's destructor still needs both handles, so the refused deletes must have left them
  // alive.
  EXPECT_EQ(GetObjectType(s.dc), static_cast<DWORD>(OBJ_MEMDC));
}

TEST(GdiDelete, SelectedObjectsSurviveDeleteUntilReleased) {
  Surface s(4, 1);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  HGDIOBJ old_pen = SelectObject(s.dc, pen);
  HGDIOBJ old_brush = SelectObject(s.dc, brush);
  EXPECT_EQ(old_pen, GetStockObject(BLACK_PEN));
  EXPECT_EQ(old_brush, GetStockObject(WHITE_BRUSH));
  // All three objects are selected, so each delete is refused and the object stays whole instead
  // of being freed under the DC.
  EXPECT_FALSE(DeleteObject(pen));
  EXPECT_FALSE(DeleteObject(brush));
  EXPECT_FALSE(DeleteObject(s.bm));
  // Still usable after the refused deletes.
  MoveToEx(s.dc, 0, 0, nullptr);
  EXPECT_TRUE(LineTo(s.dc, 2, 0));
  // LineTo leaves out its end point, so the line to x = 2 paints pixels 0 and 1 red. The rectangle
  // starts at 2 and excludes its right edge 4, so pixels 2 and 3 turn blue.
  RECT r{2, 0, 4, 1};
  EXPECT_TRUE(FillRect(s.dc, &r, brush));
  EXPECT_EQ(s.Pixels(), (std::vector<uint32_t>{0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF}));
  // Selecting the old objects back is what releases the pen and the brush; without it the deletes
  // below would be refused like those above.
  EXPECT_EQ(SelectObject(s.dc, old_pen), pen);
  EXPECT_EQ(SelectObject(s.dc, old_brush), brush);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(brush));
}

TEST(GdiDelete, DeleteDCReleasesWhatItHeld) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateBitmap(3, 3, 1, 32, nullptr);
  HPEN pen = CreatePen(PS_SOLID, 2, 0);
  ASSERT_NE(SelectObject(dc, bm), nullptr);
  ASSERT_NE(SelectObject(dc, pen), nullptr);
  // The DC is deleted while it still holds both objects. It must release them, or the two deletes
  // that follow would fail.
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(DeleteObject(bm));
  EXPECT_TRUE(DeleteObject(pen));
}

// The surface of the graphics library: a window DC, layer and back-buffer DCs, the
// replaced defaults deleted, a layer upload through a 0x0 placeholder, then teardown.
TEST(GdiDC, LayerSurfaceLifecycleOnAWindowDC) {
  auto fb = std::make_shared<FakeFramebuffer>(6, 4);
  HDC wnd = plx::CreateTargetDC(fb);
  ASSERT_NE(wnd, nullptr);
  EXPECT_EQ(GetObjectType(wnd), static_cast<DWORD>(OBJ_DC));
  HBITMAP pseudo = static_cast<HBITMAP>(GetCurrentObject(wnd, OBJ_BITMAP));
  ASSERT_NE(pseudo, nullptr);
  BITMAP info = Describe(pseudo);
  EXPECT_EQ(info.bmWidth, 6);
  EXPECT_EQ(info.bmHeight, 4);
  EXPECT_EQ(info.bmBitsPixel, 32);
  // The window's bitmap can be described, but neither deleted nor, further down, selected into
  // another DC. Its handle goes stale when the window DC is deleted.
  EXPECT_FALSE(DeleteObject(pseudo));

  HDC layer = CreateCompatibleDC(wnd);
  HBITMAP base = CreateCompatibleBitmap(wnd, 6, 4);
  HGDIOBJ replaced = SelectObject(layer, base);
  ASSERT_NE(replaced, nullptr);
  // What comes back is the default bitmap that memory DCs share. Deleting it must succeed without
  // effect, since `back`, made later, still gets one that its own bitmap can replace.
  EXPECT_TRUE(DeleteObject(replaced));
  replaced = SelectObject(layer, GetStockObject(WHITE_PEN));
  EXPECT_TRUE(DeleteObject(replaced));
  replaced = SelectObject(layer, GetStockObject(WHITE_BRUSH));
  EXPECT_TRUE(DeleteObject(replaced));
  EXPECT_EQ(SelectObject(layer, pseudo), nullptr);  // a window's bitmap is not selectable
  HDC back = CreateCompatibleDC(wnd);
  HBITMAP back_bm = CreateCompatibleBitmap(wnd, 6, 4);
  EXPECT_TRUE(DeleteObject(SelectObject(back, back_bm)));

  // Upload into the current layer: park a 0x0 placeholder so no layer bitmap is selected.
  std::vector<uint32_t> dib(24);
  for (int i = 0; i < 24; ++i) dib[i] = 0x010101u * static_cast<uint32_t>(i);
  HBITMAP temp = CreateCompatibleBitmap(layer, 0, 0);
  // A 0 x 0 request is answered with a real 1 x 1 bitmap and not with null, so the DC has
  // something to hold while `base` is out of it.
  ASSERT_NE(temp, nullptr);
  HGDIOBJ remembered = SelectObject(layer, temp);
  EXPECT_EQ(remembered, base);
  BITMAPINFO bi{};
  // The positive height 4 makes the rows bottom-up, so dib[0] is the bottom left pixel. It ends in
  // framebuffer row 3, and dib[23], which is 0x171717, ends at the right of row 0, where GetPixel
  // finds it at (5, 0).
  bi.bmiHeader = BITMAPINFOHEADER{40, 6, 4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  EXPECT_EQ(SetDIBits(wnd, base, 0, 4, dib.data(), &bi, DIB_RGB_COLORS), 4);
  EXPECT_EQ(SelectObject(layer, remembered), temp);
  EXPECT_TRUE(DeleteObject(temp));

  // Present: layer -> back buffer -> window.
  EXPECT_TRUE(BitBlt(back, 0, 0, 6, 4, layer, 0, 0, SRCCOPY));
  EXPECT_TRUE(BitBlt(wnd, 0, 0, 6, 4, back, 0, 0, SRCCOPY));
  // Buffer row 0 is the bottom line of the window.
  EXPECT_EQ(fb->pixels()[3 * 6 + 0], 0x000000u);
  EXPECT_EQ(fb->pixels()[0 * 6 + 5], 0x171717u);
  EXPECT_EQ(GetPixel(wnd, 5, 0), RGB(0x17, 0x17, 0x17));

  // Teardown as the library does it.
  EXPECT_TRUE(DeleteDC(layer));
  // `base` was still selected until its DC went, so it can be deleted only after the DC; the same
  // holds for `back_bm`.
  EXPECT_TRUE(DeleteObject(base));
  EXPECT_TRUE(DeleteDC(back));
  EXPECT_TRUE(DeleteObject(back_bm));
  EXPECT_TRUE(plx::DeleteTargetDC(wnd));
  EXPECT_FALSE(plx::DeleteTargetDC(wnd));
  EXPECT_EQ(GetObjectType(pseudo), 0u);
}

TEST(GdiDC, WindowDCReportsOnlyBytesThatChanged) {
  auto fb = std::make_shared<FakeFramebuffer>(4, 3);
  HDC wnd = plx::CreateTargetDC(fb);
  Surface frame(4, 3, 0x00FF00);
  frame.Fill(0x00FF00);
  ASSERT_TRUE(BitBlt(wnd, 0, 0, 4, 3, frame.dc, 0, 0, SRCCOPY));
  // The framebuffer appends one rectangle per unlock, so the last entry belongs to the drawing
  // call just made.
  RECT first = fb->reports.back();
  EXPECT_EQ(first.left, 0);
  EXPECT_EQ(first.top, 0);
  EXPECT_EQ(first.right, 4);
  EXPECT_EQ(first.bottom, 3);
  // The same frame again changes nothing and must say so.
  ASSERT_TRUE(BitBlt(wnd, 0, 0, 4, 3, frame.dc, 0, 0, SRCCOPY));
  RECT again = fb->reports.back();
  // An empty rectangle, with right <= left or bottom <= top, is how a call says that it changed
  // nothing.
  EXPECT_TRUE(again.right <= again.left || again.bottom <= again.top);
  // One pixel differs: only its row is reported (row granularity at least).
  ASSERT_EQ(SetPixel(frame.dc, 2, 1, RGB(1, 1, 1)), RGB(1, 1, 1));
  ASSERT_TRUE(BitBlt(wnd, 0, 0, 4, 3, frame.dc, 0, 0, SRCCOPY));
  RECT one = fb->reports.back();
  EXPECT_EQ(one.top, 1);
  EXPECT_EQ(one.bottom, 2);
  // The rows must be exact, but the columns may be wider than the change: a report of columns 0 to
  // 4 passes as well as 2 to 3, as long as pixel 2 is covered.
  EXPECT_LE(one.left, 2);
  EXPECT_GE(one.right, 3);
  // Drawing primitives report too; reading reports nothing.
  RECT r{0, 2, 1, 3};
  // The window is green at (0, 2), so the black fill really changes a pixel and has something to
  // report.
  ASSERT_TRUE(FillRect(wnd, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  RECT fill = fb->reports.back();
  EXPECT_EQ(fill.left, 0);
  EXPECT_EQ(fill.top, 2);
  EXPECT_EQ(fill.right, 1);
  EXPECT_EQ(fill.bottom, 3);
  GetPixel(wnd, 0, 0);
  // Even a read locks the framebuffer and ends with a report. Without one, the last entry would
  // still be the fill's rectangle and the check below would fail.
  RECT read = fb->reports.back();
  EXPECT_TRUE(read.right <= read.left || read.bottom <= read.top);
  EXPECT_TRUE(plx::DeleteTargetDC(wnd));
}

TEST(GdiFaults, InjectedFailuresGiveTheDocumentedResult) {
  Surface s(2, 2);
  HDC dc = s.dc;
  RECT r{0, 0, 1, 1};
  SIZE size;
  POINT pts[2] = {{0, 0}, {1, 1}};
  // Each lambda tells whether its call gave its own failure value: null for handles, zero for
  // results and counts, -1 for SetPixel. The name beside it is the one the fault switch is armed
  // with, so it must match the function called.
  const struct {
    const char* name;
    std::function<bool()> failed;  // true when the call returned its failure result
  } cases[] = {
      {"CreateCompatibleDC", [&] { return CreateCompatibleDC(dc) == nullptr; }},
      {"CreateCompatibleBitmap", [&] { return CreateCompatibleBitmap(dc, 1, 1) == nullptr; }},
      {"GetCurrentObject", [&] { return GetCurrentObject(dc, OBJ_BITMAP) == nullptr; }},
      {"SelectObject", [&] { return SelectObject(dc, GetStockObject(BLACK_PEN)) == nullptr; }},
      {"DeleteObject", [&] { return !DeleteObject(GetStockObject(BLACK_PEN)); }},
      {"DeleteDC", [&] { return !DeleteDC(dc); }},
      {"MoveToEx", [&] { return !MoveToEx(dc, 0, 0, nullptr); }},
      {"GetTextExtentPoint32A", [&] { return !GetTextExtentPoint32A(dc, "0", 1, &size); }},
      {"BitBlt", [&] { return !BitBlt(dc, 0, 0, 1, 1, dc, 1, 1, SRCCOPY); }},
      {"TransparentBlt", [&] { return !TransparentBlt(dc, 0, 0, 1, 1, dc, 1, 1, 1, 1, 0); }},
      {"CreateSolidBrush", [&] { return CreateSolidBrush(0) == nullptr; }},
      {"CreatePen", [&] { return CreatePen(PS_SOLID, 1, 0) == nullptr; }},
      {"FillRect",
       [&] { return FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))) == 0; }},
      {"Rectangle", [&] { return !Rectangle(dc, 0, 0, 1, 1); }},
      {"Ellipse", [&] { return !Ellipse(dc, 0, 0, 1, 1); }},
      {"Polygon", [&] { return !Polygon(dc, pts, 2); }},
      {"Polyline", [&] { return !Polyline(dc, pts, 2); }},
      {"SetPixel", [&] { return SetPixel(dc, 0, 0, 0) == static_cast<COLORREF>(-1); }},
      {"DrawTextA", [&] { return DrawTextA(dc, "x", 1, &r, 0) == 0; }},
      {"GetDIBits",
       [&] {
         BITMAPINFO bi{};
         bi.bmiHeader.biSize = 40;
         return GetDIBits(dc, s.bm, 0, 2, nullptr, &bi, DIB_RGB_COLORS) == 0;
       }},
      {"SetDIBits",
       [&] {
         BITMAPINFO bi{};
         bi.bmiHeader = BITMAPINFOHEADER{40, 1, 1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
         uint32_t px = 0;
         return SetDIBits(dc, s.bm, 0, 1, &px, &bi, DIB_RGB_COLORS) == 0;
       }},
  };
  for (const auto& c : cases) {
    PlxFailNext(c.name, ERROR_NOT_ENOUGH_MEMORY);
    // Cleared after arming, so the error found afterwards must come from the failing call.
    SetLastError(0);
    EXPECT_TRUE(c.failed()) << c.name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY)) << c.name;
  }
  // Disarms whatever was not used up, so a name that was not hit can't make a later test fail.
  PlxFaultReset();
  // The DC survived the injected DeleteDC failure.
  EXPECT_EQ(GetObjectType(dc), static_cast<DWORD>(OBJ_MEMDC));
}

// A picture in which every pixel differs from its neighbours.
std::vector<uint32_t> Pattern(int w, int h, uint32_t seed) {
  // The picture depends on index and seed alone, so the same arguments give the same pixels again
  // and seeds 5, 7 and 99 give different pictures. The mask keeps the top byte 0, as in the
  // 0x00RRGGBB values read back.
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = static_cast<uint32_t>(i * 2654435761u + seed) & 0xFFFFFF;
  return px;
}

// A plain copy of a whole bitmap may share pixels with its source; whatever is then drawn on
// either side must give exactly what it gives on a bitmap of its own, and leave the other
// side as it was.
TEST(GdiBitmap, WholeCopiesReadAsIndependentBitmaps) {
  // Both are constants known at compile time, which lets the lambdas without a capture use them.
  const int w = 13, h = 9;
  const std::vector<uint32_t> picture = Pattern(w, h, 5);
  Surface other(w, h);
  other.Write(Pattern(w, h, 99));
  struct Writer {
    const char* name;
    std::function<void(Surface&)> draw;
  };
  // The writers differ in what they need from the old pixels. Some change a part and must keep the
  // rest, some replace every pixel, and the shifted one reads the bitmap it writes. DSTINVERT
  // works on the destination alone, hence its null source DC.
  const Writer writers[] = {
      {"SetPixel", [](Surface& s) { SetPixel(s.dc, 3, 2, RGB(1, 2, 3)); }},
      {"FillRect",
       [](Surface& s) {
         RECT r{2, 1, 9, 6};
         FillRect(s.dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
       }},
      {"LineTo",
       [](Surface& s) {
         MoveToEx(s.dc, 0, 0, nullptr);
         LineTo(s.dc, 12, 8);
       }},
      {"DSTINVERT", [](Surface& s) { BitBlt(s.dc, 0, 0, w, h, nullptr, 0, 0, DSTINVERT); }},
      {"part of another", [&](Surface& s) { BitBlt(s.dc, 4, 4, 5, 3, other.dc, 0, 0, SRCCOPY); }},
      {"all of another", [&](Surface& s) { BitBlt(s.dc, 0, 0, w, h, other.dc, 0, 0, SRCCOPY); }},
      {"all of another, SRCPAINT",
       [&](Surface& s) { BitBlt(s.dc, 0, 0, w, h, other.dc, 0, 0, SRCPAINT); }},
      {"onto itself, shifted", [](Surface& s) { BitBlt(s.dc, 1, 1, w, h, s.dc, 0, 0, SRCCOPY); }},
      {"mirrored",
       [&](Surface& s) { StretchBlt(s.dc, w, 0, -w, h, other.dc, 0, 0, w, h, SRCCOPY); }},
      {"SetDIBits, every row", [](Surface& s) { s.Write(Pattern(w, h, 7)); }},
      {"SetDIBits, one row",
       [](Surface& s) {
         std::vector<uint32_t> row(w, 0x00ABCDEF);
         BITMAPINFO bi{};
         bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
         SetDIBits(s.dc, s.bm, 3, 1, row.data(), &bi, DIB_RGB_COLORS);
       }},
      {"keyed", [&](Surface& s) {
         TransparentBlt(s.dc, 0, 0, w, h, other.dc, 0, 0, w, h, other.At(0, 0) & 0xFF);
       }}};
  for (const Writer& writer : writers) {
    // What the writer gives on a bitmap nobody shares.
    Surface alone(w, h);
    alone.Write(picture);
    writer.draw(alone);
    const std::vector<uint32_t> drawn = alone.Pixels();
    // A writer that changed nothing would let the comparisons below pass without testing anything.
    ASSERT_NE(drawn, picture) << writer.name << " draws nothing";
    for (bool onSource : {true, false}) {
      SCOPED_TRACE(std::string(writer.name) + (onSource ? " on the source" : " on the copy"));
      // The copy starts in a colour of its own, so it can equal the picture only if the copying
      // worked.
      Surface source(w, h), copy(w, h, 0x123456);
      source.Write(picture);
      ASSERT_TRUE(BitBlt(copy.dc, 0, 0, w, h, source.dc, 0, 0, SRCCOPY));
      ASSERT_TRUE(BitBlt(copy.dc, 0, 0, w, h, source.dc, 0, 0, SRCCOPY));  // again: no change
      ASSERT_EQ(copy.Pixels(), picture);
      writer.draw(onSource ? source : copy);
      // The side drawn on must match the run on `alone`, and the other side must still show the
      // picture. The first check catches drawing that starts from wrong pixels, the second drawing
      // that leaks through shared ones.
      EXPECT_EQ((onSource ? source : copy).Pixels(), drawn);
      EXPECT_EQ((onSource ? copy : source).Pixels(), picture);
    }
  }
}

// Copies of copies, with the first bitmap deleted while the others still read its pixels.
TEST(GdiBitmap, ChainsOfWholeCopiesOutliveTheirSource) {
  const int w = 8, h = 5;
  const std::vector<uint32_t> picture = Pattern(w, h, 1);
  Surface b(w, h), c(w, h), d(w, h);
  {
    // `a` lives only inside this block. `b` and `d` are copied from it and `c` from `b`, so all
    // three may depend on pixels that `a` held first.
    Surface a(w, h);
    a.Write(picture);
    ASSERT_TRUE(BitBlt(b.dc, 0, 0, w, h, a.dc, 0, 0, SRCCOPY));
    ASSERT_TRUE(BitBlt(c.dc, 0, 0, w, h, b.dc, 0, 0, SRCCOPY));
    ASSERT_TRUE(BitBlt(d.dc, 0, 0, w, h, a.dc, 0, 0, SRCCOPY));
    // Drawn after the copies and just before `a` is destroyed, this white pixel must show up in
    // none of them.
    SetPixel(a.dc, 0, 0, RGB(255, 255, 255));
  }
  EXPECT_EQ(b.Pixels(), picture);
  SetPixel(c.dc, 1, 1, RGB(9, 9, 9));
  EXPECT_EQ(b.Pixels(), picture);
  EXPECT_EQ(d.Pixels(), picture);
  EXPECT_EQ(c.At(1, 1), 0x090909u);
  // Copying back the other way, and onto a bitmap of another size (which never shares).
  ASSERT_TRUE(BitBlt(b.dc, 0, 0, w, h, c.dc, 0, 0, SRCCOPY));
  Surface wide(w + 1, h);
  // `wide` has 9 columns and the copy covers 8, so column 8 stays 0. It receives the 0x090909 that
  // went from `c` to `b`.
  ASSERT_TRUE(BitBlt(wide.dc, 0, 0, w, h, b.dc, 0, 0, SRCCOPY));
  SetPixel(b.dc, 2, 2, RGB(4, 4, 4));
  // `b` was changed at (2, 2) after both copies were made, so `c` and `wide` must still have the
  // picture's pixel there, at index 2 * 8 + 2 = 18.
  EXPECT_EQ(c.At(2, 2), picture[2 * w + 2]);
  EXPECT_EQ(wide.At(1, 1), 0x090909u);
  EXPECT_EQ(wide.At(2, 2), picture[2 * w + 2]);
  EXPECT_EQ(wide.At(w, 0), 0u);
}

// One thread keeps copying a bitmap whole and drawing on its copy while another keeps
// repainting the original: each side only ever shows one of its own uniform fills.
TEST(GdiThreads, WholeCopiesStayApartUnderConcurrentDrawing) {
  const int w = 40, h = 30;
  Surface original(w, h, 0x010101);
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  // Two colours in one reading mean that a fill or a copy was seen half done.
  auto uniform = [](const std::vector<uint32_t>& px) {
    return std::all_of(px.begin(), px.end(), [&](uint32_t v) { return v == px[0]; });
  };
  std::thread painter([&] {
    for (int round = 1; round < 400; ++round) {
      // The round number sits in the red byte, so each fill differs from the one before and can be
      // recognised by px[0] >> 16: round 300 gives 300 & 0xFF = 44.
      HBRUSH br = CreateSolidBrush(RGB(round & 0xFF, 0, 1));
      RECT r{0, 0, w, h};
      FillRect(original.dc, &r, br);
      // The brush was passed to FillRect and not selected into the DC, so it can be deleted at
      // once.
      DeleteObject(br);
      std::vector<uint32_t> px = original.Pixels();
      if (!uniform(px) || (px[0] >> 16) != static_cast<uint32_t>(round & 0xFF)) ++failures;
    }
    stop = true;
  });
  Surface copy(w, h);
  while (!stop.load()) {
    BitBlt(copy.dc, 0, 0, w, h, original.dc, 0, 0, SRCCOPY);
    // The copy may catch any of the painter's fills, or the first colour, so this side can check
    // only that it is uniform, not which one it is.
    if (!uniform(copy.Pixels())) ++failures;
    RECT r{0, 0, w, h};
    // Drawing on the copy must part it from the original: it has to turn 0x808080 here, and grey
    // leaking back would fail the painter's own check.
    FillRect(copy.dc, &r, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    if (copy.At(5, 5) != 0x808080u) ++failures;
  }
  // The painter uses `original`, `stop` and `failures` by reference, so it must have ended before
  // the count is read and these locals go away.
  painter.join();
  EXPECT_EQ(failures.load(), 0);
}

// Two threads draw into their own DCs while a third creates and deletes objects and
// pokes at stale handles: results stay exact and nothing crashes.
TEST(GdiThreads, IndependentDCsDrawAtTheSameTime) {
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  auto painter = [&](uint32_t seed) {
    Surface s(32, 32);
    for (int round = 0; round < 200; ++round) {
      COLORREF c = RGB(seed, round & 0xFF, 7);
      HBRUSH br = CreateSolidBrush(c);
      HPEN pen = CreatePen(PS_SOLID, 1 + round % 3, c);
      HGDIOBJ ob = SelectObject(s.dc, br);
      HGDIOBJ op = SelectObject(s.dc, pen);
      RECT r{0, 0, 32, 32};
      FillRect(s.dc, &r, br);
      Ellipse(s.dc, 2, 2, 30, 30);
      MoveToEx(s.dc, 0, 0, nullptr);
      LineTo(s.dc, 31, 31);
      SIZE sz;
      GetTextExtentPoint32A(s.dc, "abc", 3, &sz);
      // The old brush and pen go back first; while selected, the round's own objects could not be
      // deleted, and each round would count as a failure.
      SelectObject(s.dc, ob);
      SelectObject(s.dc, op);
      if (!DeleteObject(br) || !DeleteObject(pen)) ++failures;
      // Pixels are 0x00RRGGBB while RGB() puts red lowest, so the expected value is built by hand:
      // seed 200 in round 5 gives 0xC80507. The corner (31, 0) lies outside the ellipse and off
      // the diagonal, so it shows the plain fill.
      uint32_t want = ((seed & 0xFF) << 16) | ((round & 0xFF) << 8) | 7;
      if (s.At(31, 0) != want) ++failures;
    }
  };
  std::thread churn([&] {
    while (!stop.load()) {
      HBITMAP bm = CreateBitmap(4, 4, 1, 32, nullptr);
      HDC dc = CreateCompatibleDC(nullptr);
      SelectObject(dc, bm);
      // The DC goes while `bm` is still selected, which releases the bitmap for the delete that
      // follows.
      DeleteDC(dc);
      DeleteObject(bm);
      // Stale by now: must fail quietly.
      SetPixel(dc, 0, 0, 0);
      // `bm` is already gone, so this second delete must fail and leave the objects of the
      // painting threads alone.
      DeleteObject(bm);
    }
  });
  // The seeds give the two threads different red values, so a drawing that landed in the other
  // thread's bitmap would show in its corner pixel.
  std::thread a(painter, 10), b(painter, 200);
  a.join();
  b.join();
  // Set only after both painters have ended, so objects are created and deleted for as long as
  // they draw.
  stop = true;
  churn.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
