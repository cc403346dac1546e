#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "CGPlexidoscope.h"
#include "kcg.h"
#include "test_png.h"
#include "win32/gdiplus.h"
#include "win32/testing.h"
#include "win32/windows.h"

namespace fs = std::filesystem;

namespace {

LRESULT CALLBACK PlainProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hWnd, message, wParam, lParam);
}

// A real (offscreen) top-level window to build surfaces on.
class AppView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "PlxAppViewTest";
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    RegisterClassExA(&wc);
  }
  static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(token_); }

  void SetUp() override {
    hWnd_ = CreateWindowExA(0, "PlxAppViewTest", "view test", WS_OVERLAPPEDWINDOW, 10, 10, 420, 330,
                            nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hWnd_, nullptr) << "no window (error " << GetLastError() << ")";
    ShowWindow(hWnd_, SW_SHOW);
    dir_ = fs::temp_directory_path() /
           ("plx_app_view_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    state_.EndView();
    if (hWnd_) DestroyWindow(hWnd_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  SIZE Client() const {
    RECT rc = {};
    GetClientRect(hWnd_, &rc);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
  }

  // Waits (dispatching this thread's messages) until `done` is true again.
  bool WaitDone() {
    for (int i = 0; i < 400; ++i) {
      if (state_.done) return true;
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      Sleep(25);
    }
    return state_.done;
  }

  std::vector<DWORD> Shown() const {
    return std::vector<DWORD>(state_.pcg->dibDst,
                              state_.pcg->dibDst + (size_t)state_.pcg->width * state_.pcg->height);
  }

  static ULONG_PTR token_;
  HWND hWnd_ = nullptr;
  fs::path dir_;
  CGPlexidoscope state_;
};
ULONG_PTR AppView::token_ = 0;

TEST_F(AppView, GenerateFrameHonoursDoneAndUserData) {
  CKCG surface(hWnd_);
  const int w = surface.width, h = surface.height;
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  std::vector<DWORD> depth((size_t)w * h);
  MakeDefaultDepth(depth.data(), w, h);
  state_.pDepth = depth.data();
  state_.depth_width = w;
  state_.depth_height = h;
  state_.layer_base = surface._get_base_layer_id();
  const size_t n = (size_t)w * h;

  // No user data: the draw thread is told to end.
  EXPECT_EQ(CGPlexidoscope::GenerateFrame(&surface, 66), 0);

  surface.userData = &state_;
  std::fill(surface.dibDst, surface.dibDst + n, 0x12345678u);
  state_.done = true;
  EXPECT_EQ(CGPlexidoscope::GenerateFrame(&surface, 66), 1);
  EXPECT_TRUE(
      std::all_of(surface.dibDst, surface.dibDst + n, [](DWORD px) { return px == 0x12345678u; }));

  state_.done = false;
  std::srand(77);
  EXPECT_EQ(CGPlexidoscope::GenerateFrame(&surface, 66), 1);
  EXPECT_TRUE(state_.done);
  std::vector<DWORD> expected(n);
  std::srand(77);
  RenderStereogram(&state_, expected.data(), w, h);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), surface.dibDst));

  // A depth buffer of another size than the surface is never read.
  state_.depth_width = w - 1;
  state_.done = false;
  std::fill(surface.dibDst, surface.dibDst + n, 0x0u);
  EXPECT_EQ(CGPlexidoscope::GenerateFrame(&surface, 66), 1);
  EXPECT_TRUE(std::all_of(surface.dibDst, surface.dibDst + n, [](DWORD px) { return px == 0; }));

  state_.pDepth = nullptr;  // the vector owns it
  state_.depth_width = state_.depth_height = 0;
}

TEST_F(AppView, FirstFrameGeneratesLaterFramesDoNotRecreateDoes) {
  const SIZE client = Client();
  ASSERT_EQ(state_.StartView(hWnd_), 0);
  ASSERT_NE(state_.pcg, nullptr);
  EXPECT_TRUE(state_.pcg->_is_running());
  EXPECT_EQ(state_.pcg->width, client.cx);
  EXPECT_EQ(state_.pcg->height, client.cy);
  // The built-in map at the client area's size.
  ASSERT_NE(state_.pDepth, nullptr);
  std::vector<DWORD> builtin((size_t)client.cx * client.cy);
  MakeDefaultDepth(builtin.data(), client.cx, client.cy);
  EXPECT_TRUE(std::equal(builtin.begin(), builtin.end(), state_.pDepth));

  ASSERT_TRUE(WaitDone()) << "no first frame";
  const std::vector<DWORD> first = Shown();
  EXPECT_TRUE(std::any_of(first.begin(), first.end(), [&](DWORD px) { return px != first[0]; }));
  Sleep(500);  // several frame periods
  EXPECT_TRUE(state_.done);
  EXPECT_EQ(Shown(), first) << "a frame without a request generated again";

  state_.done = false;  // what the recreate command does
  ASSERT_TRUE(WaitDone());
  const std::vector<DWORD> second = Shown();
  EXPECT_NE(second, first);

  EXPECT_EQ(state_.EndView(), 0);
  EXPECT_EQ(state_.pcg, nullptr);
  EXPECT_EQ(state_.pDepth, nullptr);
  EXPECT_EQ(state_.EndView(), 0);
  EXPECT_EQ(state_.pcg, nullptr);
}

TEST_F(AppView, LoadRestartsTheViewWithTheLoadedDepth) {
  auto pattern = [](int x, int y) { return 0xFF000000u | (DWORD)((x + 2 * y) & 0xFF) * 0x010101u; };
  const std::string good = (dir_ / "depth300x200.png").string();
  testpng::WriteFile(good, testpng::Encode(300, 200, pattern));
  const std::string bad = (dir_ / "notes.txt").string();
  testpng::WriteFile(bad, {'h', 'e', 'l', 'l', 'o'});

  ASSERT_EQ(state_.StartView(hWnd_), 0);
  ASSERT_TRUE(WaitDone());
  const CKCG* before = state_.pcg;
  const DWORD* depthBefore = state_.pDepth;
  const SIZE clientBefore = Client();

  EXPECT_FALSE(state_.LoadDepthImage(hWnd_, bad.c_str()));
  EXPECT_EQ(state_.pcg, before);
  EXPECT_TRUE(state_.pcg->_is_running());
  EXPECT_EQ(state_.pDepth, depthBefore);
  EXPECT_EQ(Client().cx, clientBefore.cx);
  EXPECT_EQ(Client().cy, clientBefore.cy);

  ASSERT_TRUE(state_.LoadDepthImage(hWnd_, good.c_str()));
  ASSERT_NE(state_.pcg, nullptr);
  EXPECT_TRUE(state_.pcg->_is_running());
  EXPECT_EQ(Client().cx, 300);
  EXPECT_EQ(Client().cy, 256);
  EXPECT_EQ(state_.pcg->width, 300);
  EXPECT_EQ(state_.pcg->height, 256);
  ASSERT_EQ(state_.depth_width, 300);
  ASSERT_EQ(state_.depth_height, 256);
  // Picture row 10 lies at buffer row 245; rows below the image are black.
  EXPECT_EQ(state_.pDepth[245 * 300 + 7], (DWORD)((7 + 20) & 0xFF) * 0x010101u);
  EXPECT_EQ(state_.pDepth[0], 0u);
  ASSERT_TRUE(WaitDone()) << "the restarted view generated nothing";

  // A restart keeps the loaded depth rather than the built-in map.
  const std::vector<DWORD> loaded(state_.pDepth, state_.pDepth + 300 * 256);
  delete state_.pcg;
  state_.pcg = nullptr;
  state_.done = false;
  ASSERT_EQ(state_.StartView(hWnd_), 0);
  EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), state_.pDepth));
  ASSERT_TRUE(WaitDone());
}

TEST_F(AppView, DepthOfAnotherSizeIsFittedToTheSurface) {
  auto pattern = [](int x, int y) { return 0xFF000000u | (DWORD)((x ^ y) & 0xFF) * 0x010101u; };
  const std::string path = (dir_ / "small.png").string();
  testpng::WriteFile(path, testpng::Encode(260, 256, pattern));
  // Loaded while no view runs, then the window is given another size.
  ASSERT_TRUE(state_.LoadDepthImage(nullptr, path.c_str()));
  const SIZE client = Client();
  ASSERT_NE(client.cx, 260);
  ASSERT_EQ(state_.StartView(hWnd_), 0);
  ASSERT_EQ(state_.depth_width, client.cx);
  ASSERT_EQ(state_.depth_height, client.cy);
  for (int y = 0; y < client.cy; ++y) {
    for (int x = 0; x < client.cx; ++x) {
      const DWORD want = (x < 260 && y < 256) ? (DWORD)((x ^ y) & 0xFF) * 0x010101u : 0;
      ASSERT_EQ(state_.pDepth[(size_t)(client.cy - 1 - y) * client.cx + x], want) << x << "," << y;
    }
  }
  ASSERT_TRUE(WaitDone());
}

TEST_F(AppView, FailedStartsAreReportedAndCleanedUp) {
  // A window that is gone: the surface cannot be built, the library's error line is
  // thrown and no surface is kept.
  HWND gone = CreateWindowExA(0, "PlxAppViewTest", "gone", WS_OVERLAPPEDWINDOW, 0, 0, 300, 300,
                              nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(gone, nullptr);
  DestroyWindow(gone);
  EXPECT_THROW(state_.StartView(gone), const char*);
  EXPECT_EQ(state_.pcg, nullptr);

  // The draw thread cannot start: its error code comes back, the surface stays until
  // EndView releases it.
  PlxFailNext("CreateThread", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(state_.StartView(hWnd_), (int)ERROR_NOT_ENOUGH_MEMORY);
  PlxFaultReset();
  ASSERT_NE(state_.pcg, nullptr);
  EXPECT_EQ(state_.EndView(), 0);
  EXPECT_EQ(state_.pcg, nullptr);
  EXPECT_EQ(state_.pDepth, nullptr);

  // And a later start works.
  ASSERT_EQ(state_.StartView(hWnd_), 0);
  EXPECT_TRUE(WaitDone());
}

}  // namespace
