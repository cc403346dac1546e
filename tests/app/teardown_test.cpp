// A view's surface is deleted while its draw thread stops, and that stop dispatches the UI
// thread's messages. A close request or the exit command handled meanwhile destroys the main
// window, whose end runs EndView inside the deletion. These tests post each such request to
// the real main window and then run each operation that deletes a surface.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "CGPlexidoscope.h"
#include "ConfigMng.h"
#include "MainWindow.h"
#include "kcg.h"
#include "klog.h"
#include "resource.h"
#include "test_png.h"
#include "win32/gdiplus.h"
#include "win32/windows.h"

namespace fs = std::filesystem;

namespace {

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

class AppTeardown : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterPlexidoscopeResources();
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    g_instance = GetModuleHandleA(nullptr);
    LoadStringA(g_instance, IDC_PLEXIDOSCOPE, g_class_name, (int)sizeof g_class_name);
    // Registered once per process: a repeated run finds the class already there.
    if (RegisterMainClass(g_instance) == 0) {
      ASSERT_EQ(GetLastError(), (DWORD)ERROR_CLASS_ALREADY_EXISTS);
    }
  }
  static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(token_); }

  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("plx_app_teardown_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    g_logManager.Setup((dir_.string() + "/").c_str(), "teardown", 10, 0);
    png_ = (dir_ / "depth.png").string();
    testpng::WriteFile(png_, testpng::Encode(300, 300, [](int x, int y) {
                         return 0xFF000000u | (uint32_t)((x + y) & 0xFF) * 0x010101u;
                       }));
  }
  void TearDown() override {
    if (hWnd_ != nullptr && IsWindow(hWnd_)) DestroyWindow(hWnd_);
    g_stereogram.EndView();
    DrainQueue();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The main window with its view running, as the program creates it.
  void OpenMainWindow() {
    hWnd_ = CreateWindowExA(0, g_class_name, "teardown test", WS_OVERLAPPEDWINDOW, 0, 0, 400,
                            340, nullptr, nullptr, g_instance, nullptr);
    ASSERT_NE(hWnd_, nullptr) << "no window (error " << GetLastError() << ")";
    ShowWindow(hWnd_, SW_SHOW);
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

  static ULONG_PTR token_;
  fs::path dir_;
  std::string png_;
  HWND hWnd_ = nullptr;
};
ULONG_PTR AppTeardown::token_ = 0;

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
