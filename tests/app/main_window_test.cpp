// The real main window procedure on Qt's offscreen platform: what its creation takes from the
// settings, what the recreate command asks of the draw thread, and the load command's sizing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CGPlexidoscope.h"
#include "ConfigMng.h"
#include "MainWindow.h"
#include "kcg.h"
#include "klog.h"
#include "resource.h"
#include "test_dir.h"
#include "test_png.h"
#include "win32/gdiplus.h"
#include "win32/windows.h"

namespace fs = std::filesystem;

namespace {

class AppMainWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterPlexidoscopeResources();
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    g_instance = GetModuleHandleA(nullptr);
    LoadStringA(g_instance, IDS_APP_TITLE, g_title, (int)sizeof g_title);
    LoadStringA(g_instance, IDC_PLEXIDOSCOPE, g_class_name, (int)sizeof g_class_name);
    ASSERT_NE(RegisterMainClass(g_instance), 0);
  }
  // Unregistered so that a repeated run registers it again.
  static void TearDownTestSuite() {
    UnregisterClassA(g_class_name, g_instance);
    Gdiplus::GdiplusShutdown(token_);
  }

  void SetUp() override {
    dir_ = testdir::ForThisTest("plx_app_main");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    g_logManager.Setup((dir_.string() + "/").c_str(), "main", 10, 0);
    saved_ = g_config;
  }
  void TearDown() override {
    if (hWnd_ != nullptr && IsWindow(hWnd_)) DestroyWindow(hWnd_);
    DrainQuit();
    g_stereogram.EndView();
    g_stereogram.done = false;
    g_config = saved_;
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Creates the main window as WinMain does, at the settings' outer size.
  HWND Create() {
    g_stereogram.done = false;  // as at program start
    hWnd_ = CreateWindowExA(0, g_class_name, g_title, WS_OVERLAPPEDWINDOW, 0, 0,
                            g_config.view_width, g_config.view_height, nullptr, nullptr,
                            g_instance, nullptr);
    if (hWnd_ != nullptr) ShowWindow(hWnd_, SW_SHOW);
    return hWnd_;
  }

  // WM_DESTROY posts the quit message; a later test must not find it in this thread's queue.
  static void DrainQuit() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message != WM_QUIT) DispatchMessageA(&msg);
    }
  }

  void PumpFor(int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          quit_ = true;
          continue;
        }
        DispatchMessageA(&msg);
      }
      Sleep(10);
    }
  }

  SIZE Client() const {
    RECT rc = {};
    GetClientRect(hWnd_, &rc);
    return SIZE{rc.right, rc.bottom};
  }

  // The client area as the window shows it: rows bottom-up, 0x00RRGGBB.
  std::vector<DWORD> WindowPixels() const {
    const SIZE c = Client();
    std::vector<DWORD> px((size_t)c.cx * c.cy);
    if (px.empty()) return px;
    HDC wdc = GetDC(hWnd_);
    HDC mem = CreateCompatibleDC(wdc);
    HBITMAP bmp = CreateCompatibleBitmap(wdc, c.cx, c.cy);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, c.cx, c.cy, wdc, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = c.cx;
    bi.bmiHeader.biHeight = c.cy;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    GetDIBits(mem, bmp, 0, (UINT)c.cy, px.data(), &bi, DIB_RGB_COLORS);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(hWnd_, wdc);
    return px;
  }

  // A generated frame on the window (noise, unlike `unlike`, unchanged over several frame
  // periods with `done` set); empty when none came.
  std::vector<DWORD> WaitPicture(const std::vector<DWORD>* unlike = nullptr) {
    for (int i = 0; i < 150; ++i) {
      const std::vector<DWORD> now = WindowPixels();
      const bool noise =
          std::any_of(now.begin(), now.end(), [&](DWORD p) { return p != now[0]; });
      if (g_stereogram.done && noise && (unlike == nullptr || now != *unlike)) {
        PumpFor(300);
        if (g_stereogram.done && WindowPixels() == now) return now;
      } else {
        PumpFor(50);
      }
    }
    return {};
  }

  static ULONG_PTR token_;
  fs::path dir_;
  HWND hWnd_ = nullptr;
  bool quit_ = false;
  CConfigMng saved_;
};
ULONG_PTR AppMainWindow::token_ = 0;

TEST_F(AppMainWindow, CreationTakesTheSettingsAndDestructionEndsTheView) {
  struct Case {
    int width, height;
    bool invert;
  };
  const Case cases[] = {{640, 480, true}, {512, 400, false}, {700, 300, true}};
  for (const Case& c : cases) {
    g_config.view_width = c.width;
    g_config.view_height = c.height;
    g_config.invert_depth = c.invert;
    g_stereogram.invert = !c.invert;
    ASSERT_NE(Create(), nullptr) << "error " << GetLastError();
    EXPECT_EQ(g_stereogram.invert, c.invert) << c.width << "x" << c.height;
    EXPECT_EQ(g_stereogram.rcView.right - g_stereogram.rcView.left, c.width);
    EXPECT_EQ(g_stereogram.rcView.bottom - g_stereogram.rcView.top, c.height);
    ASSERT_NE(g_stereogram.pcg, nullptr);
    EXPECT_TRUE(g_stereogram.pcg->_is_running());
    const SIZE client = Client();
    EXPECT_EQ(g_stereogram.pcg->width, client.cx);
    EXPECT_EQ(g_stereogram.pcg->height, client.cy);
    EXPECT_FALSE(WaitPicture().empty()) << "no stereogram on the window";

    quit_ = false;
    EXPECT_TRUE(DestroyWindow(hWnd_));
    EXPECT_EQ(g_stereogram.pcg, nullptr);
    EXPECT_EQ(g_stereogram.pDepth, nullptr);
    PumpFor(20);
    EXPECT_TRUE(quit_) << "no quit message after the destruction";
    hWnd_ = nullptr;
  }
}

// Two recreate commands in a row give one or two generations, never more: the final picture
// is the first or the second one that the generator's sequence gives from a known state.
TEST_F(AppMainWindow, RecreateTwiceQuicklyGivesAtMostTwoNewPatterns) {
  ASSERT_NE(Create(), nullptr);
  const std::vector<DWORD> first = WaitPicture();
  ASSERT_FALSE(first.empty());
  const int w = g_stereogram.pcg->width, h = g_stereogram.pcg->height;

  // The draw thread is idle (done is set): the generator may be set from here.
  const unsigned seed = 4242;
  std::vector<std::vector<DWORD>> expected(3, std::vector<DWORD>((size_t)w * h));
  std::srand(seed);
  for (std::vector<DWORD>& picture : expected) RenderStereogram(&g_stereogram, picture.data(), w, h);
  ASSERT_NE(expected[0], expected[1]);
  ASSERT_NE(expected[1], expected[2]);
  std::srand(seed);

  SendMessageA(hWnd_, WM_COMMAND, MAKEWPARAM(CMD_RECREATE, 0), 0);
  SendMessageA(hWnd_, WM_COMMAND, MAKEWPARAM(CMD_RECREATE, 0), 0);
  const std::vector<DWORD> last = WaitPicture(&first);
  ASSERT_FALSE(last.empty()) << "the recreate commands gave no new picture";
  PumpFor(500);  // any further generation would show by now
  const std::vector<DWORD> settled = WindowPixels();
  EXPECT_TRUE(settled == expected[0] || settled == expected[1])
      << (settled == expected[2] ? "a third generation" : "not a picture of this depth");
}

// The load command through its file dialog: the client area takes the limited image size.
TEST_F(AppMainWindow, LoadCommandSizesTheClientAreaToTheImage) {
  const std::string png = (dir_ / "depth300x200.png").string();
  testpng::WriteFile(png, testpng::Encode(300, 200, [](int x, int y) {
                       return 0xFF000000u | (DWORD)((x * 3 + y) & 0xFF) * 0x010101u;
                     }));
  ASSERT_NE(Create(), nullptr);
  const std::vector<DWORD> before = WaitPicture();
  ASSERT_FALSE(before.empty());

  bool chose = false;
  QTimer timer;
  timer.setInterval(50);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (fd == nullptr || chose) return;
    auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (edit == nullptr) return;
    chose = true;
    edit->setText(QString::fromStdString(png));
    QMetaObject::invokeMethod(fd, "accept", Qt::QueuedConnection);
  });
  timer.start();
  SendMessageA(hWnd_, WM_COMMAND, MAKEWPARAM(CMD_LOAD_DEPTH, 0), 0);
  timer.stop();
  ASSERT_TRUE(chose) << "no file dialog";

  EXPECT_EQ(Client().cx, 300);
  EXPECT_EQ(Client().cy, 256);
  ASSERT_NE(g_stereogram.pcg, nullptr);
  EXPECT_EQ(g_stereogram.pcg->width, 300);
  EXPECT_EQ(g_stereogram.pcg->height, 256);
  const std::vector<DWORD> after = WaitPicture();
  EXPECT_EQ(after.size(), 300u * 256u) << "no stereogram of the loaded image";
}

// A view's surface is deleted while its draw thread stops, and that stop dispatches the UI
// thread's messages. A close request or the exit command handled meanwhile destroys the main
// window, whose end runs EndView inside the deletion. These tests post each such request to
// the main window and then run each operation that deletes a surface.
struct Request {
  const char* name;
  UINT message;
  WPARAM wParam;
};
const Request kRequests[] = {
    {"WM_SYSCOMMAND SC_CLOSE", WM_SYSCOMMAND, SC_CLOSE},
    {"WM_CLOSE", WM_CLOSE, 0},
    {"the exit command", WM_COMMAND, CMD_EXIT},
};

class AppTeardown : public AppMainWindow {
 protected:
  void SetUp() override {
    AppMainWindow::SetUp();
    png_ = (dir_ / "depth.png").string();
    testpng::WriteFile(png_, testpng::Encode(300, 300, [](int x, int y) {
                         return 0xFF000000u | (uint32_t)((x + y) & 0xFF) * 0x010101u;
                       }));
  }

  // The main window with its view running, as the program creates it.
  void OpenMainWindow() {
    ASSERT_NE(Create(), nullptr) << "no window (error " << GetLastError() << ")";
    ASSERT_NE(g_stereogram.pcg, nullptr);
    ASSERT_TRUE(g_stereogram.pcg->_is_running());
  }

  // Removes what is queued; true when a quit message was among it.
  static bool DrainQueue() {
    bool quit = false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) quit = true;
    }
    return quit;
  }

  // The window has gone the way the program's end goes: destroyed, the view ended, its
  // buffers released, and the quit message posted.
  void ExpectEnded(const char* what) {
    EXPECT_FALSE(IsWindow(hWnd_)) << what;
    EXPECT_EQ(g_stereogram.pcg, nullptr) << what;
    EXPECT_EQ(g_stereogram.pDepth, nullptr) << what;
    EXPECT_TRUE(DrainQueue()) << what << ": no quit message";
    hWnd_ = nullptr;
  }

  std::string png_;
};

TEST_F(AppTeardown, CloseRequestDuringALoadEndsTheProgramOnce) {
  for (const Request& r : kRequests) {
    OpenMainWindow();
    // The surface's objects, which must all go although the window went first.
    const HGDIOBJ objects[] = {g_stereogram.pcg->hbmBack, g_stereogram.pcg->hdcBack,
                               g_stereogram.pcg->hdcLayer};
    ASSERT_TRUE(PostMessageA(hWnd_, r.message, r.wParam, 0)) << r.name;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(g_stereogram.LoadDepthImage(hWnd_, png_.c_str())) << r.name;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("kcpplib error"), std::string::npos) << r.name << ": " << err;
    for (HGDIOBJ object : objects) EXPECT_EQ(GetObjectType(object), 0u) << r.name;
    ExpectEnded(r.name);
  }
}

TEST_F(AppTeardown, CloseRequestWhileAViewIsReplacedEndsTheProgramOnce) {
  for (const Request& r : kRequests) {
    OpenMainWindow();
    ASSERT_TRUE(PostMessageA(hWnd_, r.message, r.wParam, 0)) << r.name;
    EXPECT_EQ(g_stereogram.StartView(hWnd_), (int)ERROR_INVALID_WINDOW_HANDLE) << r.name;
    ExpectEnded(r.name);
  }
}

TEST_F(AppTeardown, CloseRequestDuringEndViewEndsTheProgramOnce) {
  for (const Request& r : kRequests) {
    OpenMainWindow();
    ASSERT_TRUE(PostMessageA(hWnd_, r.message, r.wParam, 0)) << r.name;
    EXPECT_EQ(g_stereogram.EndView(), 0) << r.name;
    ExpectEnded(r.name);
  }
}

// An end that arrived during a teardown is carried out once and then forgotten: on the next
// window, replacing the view and loading a picture start it cleanly instead of ending it
// for a request that was already served.
TEST_F(AppTeardown, AfterAnEndDuringATeardownTheNextViewStartsAndLoadsCleanly) {
  for (const Request& r : kRequests) {
    OpenMainWindow();
    ASSERT_TRUE(PostMessageA(hWnd_, r.message, r.wParam, 0)) << r.name;
    EXPECT_FALSE(g_stereogram.LoadDepthImage(hWnd_, png_.c_str())) << r.name;
    ExpectEnded(r.name);

    OpenMainWindow();
    EXPECT_EQ(g_stereogram.StartView(hWnd_), 0) << r.name;
    ASSERT_NE(g_stereogram.pcg, nullptr) << r.name;
    EXPECT_TRUE(g_stereogram.pcg->_is_running()) << r.name;
    EXPECT_TRUE(g_stereogram.LoadDepthImage(hWnd_, png_.c_str())) << r.name;
    ASSERT_NE(g_stereogram.pcg, nullptr) << r.name;
    EXPECT_TRUE(g_stereogram.pcg->_is_running()) << r.name;
    EXPECT_EQ(g_stereogram.depth_width, 300) << r.name;
    EXPECT_TRUE(IsWindow(hWnd_)) << r.name;
    ASSERT_TRUE(DestroyWindow(hWnd_));
    ExpectEnded(r.name);
  }
}

// Without a close request the same operations go on as before: the load restarts the view
// with the image's depth, and a window closed afterwards still ends the program.
TEST_F(AppTeardown, WithoutACloseRequestTheLoadRestartsTheView) {
  OpenMainWindow();
  ASSERT_TRUE(g_stereogram.LoadDepthImage(hWnd_, png_.c_str()));
  ASSERT_NE(g_stereogram.pcg, nullptr);
  EXPECT_TRUE(g_stereogram.pcg->_is_running());
  EXPECT_EQ(g_stereogram.depth_width, g_stereogram.pcg->width);
  EXPECT_EQ(g_stereogram.depth_height, g_stereogram.pcg->height);
  ASSERT_TRUE(DestroyWindow(hWnd_));
  ExpectEnded("after a load");
}

}  // namespace
