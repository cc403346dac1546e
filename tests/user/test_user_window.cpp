// Windows, messages, geometry, painting and the framebuffer, on the offscreen platform.
#include <QBuffer>
#include <QIcon>
#include <QImage>
#include <QMenuBar>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <thread>

#include "test_resources.h"
#include "user/backend.h"
#include "user/qt/qt_testing.h"
#include "user_fixture.h"
#include "win32/testing.h"

using namespace usertest;

namespace {

// Keeps the order of v and its repeats. A message sent twice therefore appears twice and makes a
// comparison with an expected sequence fail.
std::vector<UINT> first_of(const std::vector<UINT>& v, const std::vector<UINT>& wanted) {
  std::vector<UINT> out;
  for (UINT m : v)
    for (UINT w : wanted)
      if (m == w) out.push_back(m);
  return out;
}

}  // namespace

TEST_F(UserTest, LifeOfAWindowSendsMessagesInOrder) {
  ASSERT_NE(register_class("life"), 0);
  HWND h = create("life");
  ASSERT_NE(h, nullptr);
  const std::vector<UINT> kTracked = {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE,
                                      WM_MOVE,     WM_SHOWWINDOW, WM_PAINT,  WM_ERASEBKGND,
                                      WM_DESTROY,  WM_NCDESTROY};
  // The window is created hidden, so neither WM_SHOWWINDOW nor a paint may appear yet.
  EXPECT_EQ(first_of(rec.messages(), kTracked),
            (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}));
  // CREATESTRUCT carries the outer size that was asked for.
  ASSERT_GE(rec.log.size(), 3u);
  // This message was sent from inside the creating call, yet it already carries the handle that
  // the call went on to return.
  EXPECT_EQ(rec.log[0].hwnd, h);

  HDC dc = GetDC(h);
  RECT all{0, 0, 50, 50};
  // Draws while the window is still hidden. The black at (3, 3) serves as a marker: it must be
  // gone after the first show.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  rec.log.clear();
  // ShowWindow returns whether the window was visible before. The second call changes nothing, and
  // the list below accepts a single WM_SHOWWINDOW.
  EXPECT_FALSE(ShowWindow(h, SW_SHOW));
  EXPECT_TRUE(ShowWindow(h, SW_SHOW));  // was visible
  EXPECT_TRUE(UpdateWindow(h));
  // WM_PAINT comes before WM_ERASEBKGND because the background is erased from within the handling
  // of the paint.
  EXPECT_EQ(first_of(rec.messages(), kTracked),
            (std::vector<UINT>{WM_SHOWWINDOW, WM_PAINT, WM_ERASEBKGND}));
  // The first show erased what was drawn before with the class background, COLOR_WINDOW + 1.
  EXPECT_EQ(GetPixel(dc, 3, 3), GetSysColor(COLOR_WINDOW));
  ReleaseDC(h, dc);
  // DefWindowProcA validated: no further WM_PAINT.
  rec.log.clear();
  pump_a_while(50);
  EXPECT_EQ(rec.count(WM_PAINT), 0);

  rec.log.clear();
  EXPECT_TRUE(DestroyWindow(h));
  EXPECT_EQ(first_of(rec.messages(), kTracked), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(h));
  RECT r;
  // Cleared first, so that the code read below must come from GetClientRect and not from an
  // earlier call.
  SetLastError(0);
  EXPECT_FALSE(GetClientRect(h, &r));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(DestroyWindow(h));
}

TEST_F(UserTest, CreateRefusedByWmCreateReturnsNullAndDestroys) {
  ASSERT_NE(register_class("refuse"), 0);
  // A result of -1 from WM_CREATE refuses the window. The other messages get false and are handled
  // as usual, so the window can be taken down properly.
  rec.hook = [](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m != WM_CREATE) return false;
    *r = -1;
    return true;
  };
  HWND h = create("refuse");
  EXPECT_EQ(h, nullptr);
  ASSERT_FALSE(rec.log.empty());
  // create() returned null, so the handle of the window that existed for a moment is taken from
  // the first logged message.
  HWND made = rec.log.front().hwnd;
  EXPECT_FALSE(IsWindow(made));
  EXPECT_EQ(rec.count(WM_DESTROY), 1);
  EXPECT_EQ(rec.count(WM_NCDESTROY), 1);
  // The class can go: no window of it is left.
  EXPECT_TRUE(UnregisterClassA("refuse", nullptr));
}

TEST_F(UserTest, ClassAndCreationErrors) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = Recorder::proc;
  wc.lpszClassName = "Twice";
  ASSERT_NE(register_wc(wc), 0);
  wc.lpszClassName = "TWICE";  // class names ignore case
  EXPECT_EQ(RegisterClassExA(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  wc.lpszClassName = "other";
  // Too small for either layout of the structure, so the call is refused. The name "other" stays
  // free and is registered with the next size.
  wc.cbSize = 12;
  EXPECT_EQ(RegisterClassExA(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // With 32-bit pointers the structure has 12 fields of 4 bytes, which makes 48.
  wc.cbSize = 48;  // the 32-bit size keeps working
  EXPECT_NE(register_wc(wc), 0);

  EXPECT_EQ(create("no such class"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));

  // Arms one failure: the first GetDC below returns null with this error and the second succeeds.
  // Creating the window in between must not use it up.
  PlxFailNext("GetDC", ERROR_NOT_ENOUGH_MEMORY);
  // The class was registered as "Twice"; the lookup ignores case as well.
  HWND h = create("twice");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetDC(h), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  HDC dc = GetDC(h);
  EXPECT_NE(dc, nullptr);
  EXPECT_EQ(ReleaseDC(h, dc), 1);
  EXPECT_EQ(ReleaseDC(h, dc), 0);  // already released
  DestroyWindow(h);
}

TEST_F(UserTest, ClientAreaIsSizedExactlyBeforeAndAfterShow) {
  ASSERT_NE(register_class("size", MAKEINTRESOURCEA(kMenu)), 0);
  RECT inCreateWin{}, inCreateClient{};
  // The hook just measures and returns false, so creation goes on. The window must already have
  // its final size while WM_CREATE is being handled, not just after the call.
  rec.hook = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT*) {
    if (m == WM_CREATE) {
      GetWindowRect(h, &inCreateWin);
      GetClientRect(h, &inCreateClient);
    }
    return false;
  };
  HWND h = CreateWindowExA(0, "size", "size", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, 960, 640,
                           nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(inCreateWin.right - inCreateWin.left, 960);
  EXPECT_EQ(inCreateWin.bottom - inCreateWin.top, 640);
  EXPECT_EQ(inCreateClient.right, 960);
  // The client width equals the outer width, so no side borders are counted, and what the height
  // lacks is the menu bar. A client height of 616, for example, would mean a bar of 24.
  int menuBar = 640 - inCreateClient.bottom;
  EXPECT_GT(menuBar, 0);  // the menu bar is inside the outer rectangle
  EXPECT_LT(menuBar, 100);
  // AdjustWindowRect adds the same one-line menu bar.
  RECT adj{0, 0, 960, inCreateClient.bottom};
  ASSERT_TRUE(AdjustWindowRect(&adj, WS_OVERLAPPEDWINDOW, TRUE));
  EXPECT_EQ(adj.bottom - adj.top, 640);
  EXPECT_EQ(adj.right - adj.left, 960);

  // Sizing by the client area, measuring the difference as a caller would.
  auto set_client = [&](int cx, int cy) {
    RECT w, c;
    ASSERT_TRUE(GetWindowRect(h, &w));
    ASSERT_TRUE(GetClientRect(h, &c));
    int nw = (w.right - w.left) - c.right + cx, nh = (w.bottom - w.top) - c.bottom + cy;
    ASSERT_TRUE(MoveWindow(h, w.left, w.top, nw, nh, FALSE));
    RECT after;
    GetWindowRect(h, &after);
    EXPECT_EQ(after.left, w.left);
    EXPECT_EQ(after.top, w.top);
  };
  set_client(300, 256);
  RECT c;
  GetClientRect(h, &c);
  EXPECT_EQ(c.right, 300);
  EXPECT_EQ(c.bottom, 256);

  ShowWindow(h, SW_SHOW);
  pump_a_while(100);
  set_client(1024, 768);
  // Measured again after pumping, so a late resize from the toolkit that undid the new size would
  // be caught.
  pump_a_while(100);
  GetClientRect(h, &c);
  EXPECT_EQ(c.right, 1024);
  EXPECT_EQ(c.bottom, 768);
  // The toolkit agrees: the client widget has that size too.
  QWidget* client = plx::QtClientWidget(h);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->width(), 1024);
  EXPECT_EQ(client->height(), 768);
  // And the framebuffer follows the client area.
  struct Size {
    int w = 0, h = 0;
  } fb;
  // The callback is a capture-free lambda, so it reaches fb through the context pointer passed as
  // the last argument.
  plx::ReadFramebuffer(
      h,
      [](void* c, const uint32_t*, int w, int hh, int) {
        *static_cast<Size*>(c) = {w, hh};
      },
      &fb);
  EXPECT_EQ(fb.w, 1024);
  EXPECT_EQ(fb.h, 768);
  DestroyWindow(h);
}

// The window procedure learns its new size from MoveWindow itself, before the call returns
// (SetClientSize and the view's restart after a load depend on it).
TEST_F(UserTest, MoveWindowSendsSizeAndMoveBeforeReturning) {
  ASSERT_NE(register_class("mover", MAKEINTRESOURCEA(kMenu)), 0);
  HWND h = create("mover", 400, 300);
  ASSERT_NE(h, nullptr);
  ShowWindow(h, SW_SHOW);
  pump_a_while(50);
  // dx and dy are relative to the present position, while w and h are absolute outer sizes. The
  // rows build on each other: the third repeats the second's 300 x 280, which makes it a pure
  // move.
  struct Case {
    int dx, dy, w, h;
    bool sized, moved;
  };
  const Case cases[] = {
      {0, 0, 500, 350, true, false},   // grows
      {0, 0, 300, 280, true, false},   // shrinks
      {15, 25, 300, 280, false, true},  // moves only
      {5, 5, 420, 310, true, true},     // both
  };
  for (const Case& c : cases) {
    RECT before;
    ASSERT_TRUE(GetWindowRect(h, &before));
    rec.log.clear();
    ASSERT_TRUE(MoveWindow(h, before.left + c.dx, before.top + c.dy, c.w, c.h, FALSE));
    RECT client;
    ASSERT_TRUE(GetClientRect(h, &client));
    // Nothing is pumped between MoveWindow and these counts, so they cover what was sent during
    // the call itself.
    EXPECT_EQ(rec.count(WM_SIZE), c.sized ? 1 : 0) << c.w << "x" << c.h;
    EXPECT_EQ(rec.count(WM_MOVE), c.moved ? 1 : 0) << c.w << "x" << c.h;
    for (const Recorded& e : rec.log) {
      if (e.msg != WM_SIZE) continue;
      EXPECT_EQ(e.hwnd, h);
      EXPECT_EQ(e.wp, WPARAM(SIZE_RESTORED));
      // WM_SIZE packs the client width into the low word of lParam and the height into the high
      // word. The height is the client's and leaves out the menu bar; the width equals the outer
      // one.
      EXPECT_EQ(LOWORD(e.lp), client.right) << c.w << "x" << c.h;
      EXPECT_EQ(HIWORD(e.lp), client.bottom) << c.w << "x" << c.h;
      EXPECT_EQ(client.right, c.w);
    }
  }
  DestroyWindow(h);
}

TEST_F(UserTest, UserResizeGrowsFramebufferWithClassBackground) {
  // Without CS_HREDRAW/CS_VREDRAW the old content stays and only the new part shows the class
  // background; with them the whole client area is erased.
  struct Case {
    const char* cls;
    UINT style;
    bool erases;
  } cases[] = {{"keep", 0, false}, {"redraw", CS_HREDRAW | CS_VREDRAW, true}};
  const COLORREF bg = RGB(0x12, 0x34, 0x56);
  for (const Case& c : cases) {
    // On Windows a registered class owns its background brush, so each case makes a new one and
    // does not delete it.
    ASSERT_NE(register_class(c.cls, nullptr, c.style, CreateSolidBrush(bg)), 0);
    HWND h = create(c.cls, 200, 100);
    ASSERT_NE(h, nullptr);
    ShowWindow(h, SW_SHOW);
    UpdateWindow(h);
    HDC dc = GetDC(h);
    RECT all{0, 0, 200, 100};
    // White marks the old content and differs from bg, so a pixel tells afterwards whether it was
    // kept or erased.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    rec.log.clear();
    // The size change starts in the toolkit here, not in MoveWindow, so WM_SIZE is waited for and
    // not expected at once.
    plx::QtFrameWidget(h)->resize(300, 150);  // the user drags the frame larger
    ASSERT_TRUE(pump_until([&] { return rec.count(WM_SIZE) > 0; })) << c.cls;
    pump_a_while(50);
    RECT cr;
    GetClientRect(h, &cr);
    EXPECT_EQ(cr.right, 300) << c.cls;
    for (auto& e : rec.log) {
      if (e.msg == WM_SIZE) {
        EXPECT_EQ(LOWORD(e.lp), 300) << c.cls;
      }
    }
    // The old width was 200, so x = 250 lies in the new part and shows the class background in
    // both cases. (10, 10) lies in the old part and tells the cases apart.
    EXPECT_EQ(GetPixel(dc, 250, 10), bg) << c.cls;
    EXPECT_EQ(GetPixel(dc, 10, 10), c.erases ? bg : RGB(255, 255, 255)) << c.cls;
    EXPECT_EQ(rec.count(WM_ERASEBKGND) > 0, c.erases) << c.cls;
    ReleaseDC(h, dc);
    DestroyWindow(h);
  }
}

TEST_F(UserTest, InvalidateWithoutEraseLeavesFramebuffer) {
  ASSERT_NE(register_class("inval"), 0);
  HWND h = create("inval", 120, 80);
  ShowWindow(h, SW_SHOW);
  UpdateWindow(h);
  HDC dc = GetDC(h);
  // A single pixel as marker: a background erase would wipe it out.
  SetPixel(dc, 5, 5, RGB(1, 2, 3));
  rec.log.clear();
  InvalidateRect(h, nullptr, FALSE);
  ASSERT_TRUE(pump_until([&] { return rec.count(WM_PAINT) > 0; }));
  // Pumps on after the first WM_PAINT. If the area had not been validated, further paints would
  // come in and raise the count above 1.
  pump_a_while(30);
  EXPECT_EQ(rec.count(WM_PAINT), 1);  // validated by the default procedure
  EXPECT_EQ(rec.count(WM_ERASEBKGND), 0);
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(1, 2, 3));
  ReleaseDC(h, dc);
  DestroyWindow(h);
}

TEST_F(UserTest, DrawingFromAnotherThreadReachesTheScreen) {
  ASSERT_NE(register_class("draw"), 0);
  HWND h = create("draw", 160, 120);
  ShowWindow(h, SW_SHOW);
  UpdateWindow(h);
  pump_a_while(50);
  HDC dc = GetDC(h);
  std::thread t([dc] {
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT r{10, 10, 50, 40};
    FillRect(dc, &r, red);
    DeleteObject(red);
  });
  // The drawing is finished here, but showing it is up to this thread's event loop, hence the
  // polling below.
  t.join();
  QWidget* client = plx::QtClientWidget(h);
  ASSERT_TRUE(pump_until([&] {
    QImage img = client->grab().toImage();
    return img.pixelColor(20, 20) == QColor(255, 0, 0);
  }));
  QImage img = client->grab().toImage();
  EXPECT_EQ(img.pixelColor(20, 20), QColor(255, 0, 0));
  // The filled rectangle spans 10 to 50 across and 10 to 40 down, so (60, 60) is outside it and
  // must not be red.
  EXPECT_NE(img.pixelColor(60, 60), QColor(255, 0, 0));
  ReleaseDC(h, dc);
  DestroyWindow(h);
}

TEST_F(UserTest, UnchangedBlitAsksForNoRepaint) {
  ASSERT_NE(register_class("blit"), 0);
  HWND h = create("blit", 200, 150);
  ShowWindow(h, SW_SHOW);
  UpdateWindow(h);
  HDC wdc = GetDC(h);
  RECT c;
  GetClientRect(h, &c);
  HDC mem = CreateCompatibleDC(wdc);
  HBITMAP bmp = CreateCompatibleBitmap(wdc, c.right, c.bottom);
  // The previous bitmap is kept and selected back at the end, because a bitmap should not be
  // deleted while it is selected into a DC.
  HGDIOBJ old = SelectObject(mem, bmp);
  RECT all{0, 0, c.right, c.bottom};
  HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
  FillRect(mem, &all, green);
  // Lets repaints from showing the window run out, so that the count taken next is not raised by
  // them.
  pump_a_while(100);

  int before = plx::QtRepaintCount(h);
  // The first blit turns the window green and must cause a repaint. The five after it copy the
  // same pixels again.
  ASSERT_TRUE(BitBlt(wdc, 0, 0, c.right, c.bottom, mem, 0, 0, SRCCOPY));
  ASSERT_TRUE(pump_until([&] { return plx::QtRepaintCount(h) > before; }));
  // The repaint count is read once things are quiet. Otherwise a second repaint from the first
  // blit would be blamed on the unchanged ones.
  pump_a_while(100);
  int after = plx::QtRepaintCount(h);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(BitBlt(wdc, 0, 0, c.right, c.bottom, mem, 0, 0, SRCCOPY));
  pump_a_while(200);
  EXPECT_EQ(plx::QtRepaintCount(h), after);

  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  DeleteObject(green);
  ReleaseDC(h, wdc);
  DestroyWindow(h);
}

TEST_F(UserTest, CloseBoxClosesThroughWmClose) {
  ASSERT_NE(register_class("close"), 0);
  HWND h = create("close");
  ShowWindow(h, SW_SHOW);
  // Closing the frame widget stands for the user's click on the close box. The test itself does
  // not call DestroyWindow: the default handling of WM_CLOSE has to do that.
  plx::QtFrameWidget(h)->close();
  ASSERT_TRUE(pump_until([&] { return !IsWindow(h); }));
  std::vector<UINT> seq = first_of(rec.messages(), {WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY});
  EXPECT_EQ(seq, (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
}

TEST_F(UserTest, TitleRoundTripsAndTruncatesOnCharacterBoundary) {
  ASSERT_NE(register_class("title"), 0);
  const char* title = "遠近を明るさで表現";  // 9 characters, 27 bytes
  HWND h = create("title", 300, 200, title);
  char buf[128];
  // The returned length is in bytes and leaves out the terminating null: 9 characters of 3 bytes
  // each.
  EXPECT_EQ(GetWindowTextA(h, buf, sizeof buf), 27);
  EXPECT_STREQ(buf, title);
  EXPECT_EQ(plx::QtFrameWidget(h)->windowTitle(), QString::fromUtf8(title));
  // 8 bytes fit 7: two whole characters (6 bytes), never half of the third.
  EXPECT_EQ(GetWindowTextA(h, buf, 8), 6);
  EXPECT_EQ(std::string(buf), std::string(title, 6));
  DestroyWindow(h);
}

TEST_F(UserTest, ClassIconsComeFromPngResources) {
  // Icon resources hold PNG files; one that is not a PNG is refused.
  static QByteArray png;
  QImage img(16, 16, QImage::Format_RGB32);
  img.fill(QColor(0, 128, 255));
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  ASSERT_TRUE(img.save(&buf, "PNG"));
  static const unsigned char kJunk[] = "not a png file";
  static PlxIconResource icons[2];
  // The pointer is taken after the image has been saved, since writing to png may move its
  // storage.
  icons[0] = {107, reinterpret_cast<const unsigned char*>(png.constData()),
              static_cast<size_t>(png.size())};
  icons[1] = {108, kJunk, sizeof kJunk};
  static const PlxResourceTable table = {nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, icons, 2};
  PlxRegisterResources(&table);

  HINSTANCE inst = GetModuleHandleA(nullptr);
  HICON icon = LoadIconA(inst, MAKEINTRESOURCEA(107));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(LoadIconA(inst, MAKEINTRESOURCEA(107)), icon);  // shared
  EXPECT_EQ(LoadIconA(inst, MAKEINTRESOURCEA(108)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));

  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = Recorder::proc;
  wc.hIcon = icon;
  wc.lpszClassName = "icon";
  ASSERT_NE(register_wc(wc), 0);
  HWND h = create("icon");
  ASSERT_NE(h, nullptr);
  QIcon shown = plx::QtFrameWidget(h)->windowIcon();
  ASSERT_FALSE(shown.isNull());
  // The colour in the middle of the icon shows that the picture of resource 107 arrived, not just
  // some non-null icon.
  EXPECT_EQ(shown.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(0, 128, 255));
  DestroyWindow(h);
}

TEST_F(UserTest, WindowLongsAndExtraBytes) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = Recorder::proc;
  // Room for two values of 8 bytes, at offsets 0 and 8. At 16 a value would end at 24, past the
  // end. Offset 4 would fit, ending at 12, but is refused as misaligned.
  wc.cbWndExtra = 16;
  wc.lpszClassName = "longs";
  ASSERT_NE(register_wc(wc), 0);
  HWND h = create("longs");
  ASSERT_NE(h, nullptr);
  struct Case {
    int index;
    bool valid;
  };
  for (Case c : {Case{GWLP_USERDATA, true}, Case{0, true}, Case{8, true}, Case{16, false},
                 Case{4, false}, Case{-100, false}}) {
    // A return of 0 can mean a previous value of zero or a failure. Clearing the last error first
    // is what tells the two apart.
    SetLastError(0);
    EXPECT_EQ(SetWindowLongPtrA(h, c.index, 1234), 0) << c.index;  // extra bytes start zeroed
    EXPECT_EQ(GetLastError(), c.valid ? 0u : static_cast<DWORD>(ERROR_INVALID_INDEX)) << c.index;
    EXPECT_EQ(GetWindowLongPtrA(h, c.index), c.valid ? 1234 : 0) << c.index;
  }
  EXPECT_EQ(GetWindowLongPtrA(h, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&Recorder::proc));
  DestroyWindow(h);
  // After the window is gone even an index that was valid before must fail, and with the error for
  // the handle instead of the one for the index.
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrA(h, GWLP_USERDATA), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}
