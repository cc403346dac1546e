#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CGPlexidoscope.h"
#include "dirty_arrays.h"
#include "kcg.h"
#include "test_dir.h"
#include "test_png.h"
#include "win32/gdiplus.h"
#include "win32/testing.h"
#include "win32/windows.h"

namespace fs = std::filesystem;

namespace {

LRESULT CALLBACK PlainProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hWnd, message, wParam, lParam);
}

// Pixels of a device context's area, read through a bitmap of our own: rows bottom-up,
// 0x00RRGGBB, the layout of dibDst.
std::vector<DWORD> ReadPixels(HDC from, int w, int h) {
  std::vector<DWORD> px((size_t)(w > 0 ? w : 0) * (h > 0 ? h : 0));
  if (px.empty()) return px;
  HDC mem = CreateCompatibleDC(from);
  HBITMAP bmp = CreateCompatibleBitmap(from, w, h);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, from, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  EXPECT_EQ(GetDIBits(mem, bmp, 0, (UINT)h, px.data(), &bi, DIB_RGB_COLORS), h);
  DeleteObject(bmp);
  DeleteDC(mem);
  return px;
}

// A stereogram is noise; a cleared window or an unloaded layer is one colour.
bool IsNoise(const std::vector<DWORD>& px) {
  return std::any_of(px.begin(), px.end(), [&](DWORD p) { return p != px[0]; });
}

const char kClass[] = "PlxAppViewTest";

// A real (offscreen) top-level window to build surfaces on.
class AppView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = kClass;
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    ASSERT_NE(RegisterClassExA(&wc), 0);
  }
  // Unregistered so that a repeated run can register it again.
  static void TearDownTestSuite() {
    UnregisterClassA(kClass, nullptr);
    Gdiplus::GdiplusShutdown(token_);
  }

  void SetUp() override {
    hWnd_ = CreateWindowExA(0, kClass, "view test", WS_OVERLAPPEDWINDOW, 10, 10, 420, 330,
                            nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hWnd_, nullptr) << "no window (error " << GetLastError() << ")";
    ShowWindow(hWnd_, SW_SHOW);
    dir_ = testdir::ForThisTest("plx_app_view");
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

  void PumpFor(int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      Sleep(10);
    }
  }

  // What the window shows now: the draw thread writes it under the framebuffer's own lock,
  // so reading it never races the generation pass as reading dibDst would.
  std::vector<DWORD> WindowPixels() const {
    const SIZE client = Client();
    HDC dc = GetDC(hWnd_);
    std::vector<DWORD> px = ReadPixels(dc, client.cx, client.cy);
    ReleaseDC(hWnd_, dc);
    return px;
  }

  // Paints the client area white, so that only a later frame can show a stereogram.
  void ClearWindow() {
    const SIZE client = Client();
    HDC dc = GetDC(hWnd_);
    RECT all = {0, 0, client.cx, client.cy};
    FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    ReleaseDC(hWnd_, dc);
  }

  // Waits for a generated frame on the window: `done` set, noise (unlike `unlike` when
  // given), and the same over several frame periods, so the pass that set `done` has
  // reached the window. Empty when none came.
  std::vector<DWORD> WaitPicture(const std::vector<DWORD>* unlike = nullptr) {
    for (int i = 0; i < 150; ++i) {
      const std::vector<DWORD> now = WindowPixels();
      if (state_.done && IsNoise(now) && (unlike == nullptr || now != *unlike)) {
        PumpFor(250);
        if (state_.done && WindowPixels() == now) return now;
      } else {
        PumpFor(50);
      }
    }
    return {};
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
  // Uploaded into the base layer, and from there presented on the window.
  CKCGLayer* base = surface._find_layer(state_.layer_base);
  ASSERT_NE(base, nullptr);
  ASSERT_EQ(surface.curLayerId, base->id);  // its bitmap is the one in hdcLayer
  EXPECT_EQ(ReadPixels(surface.hdcLayer, w, h), expected)
      << "the base layer does not hold the generated picture";
  ASSERT_EQ(surface._present(), 1);
  EXPECT_EQ(WindowPixels(), expected) << "the window does not show the generated picture";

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

  const std::vector<DWORD> first = WaitPicture();
  ASSERT_FALSE(first.empty()) << "no first frame on the window";
  EXPECT_EQ(first.size(), (size_t)client.cx * client.cy);
  PumpFor(500);  // several frame periods
  EXPECT_TRUE(state_.done);
  EXPECT_EQ(WindowPixels(), first) << "a frame without a request generated again";

  state_.done = false;  // what the recreate command does
  const std::vector<DWORD> second = WaitPicture(&first);
  ASSERT_FALSE(second.empty()) << "the recreate request showed no new picture";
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
  const std::vector<DWORD> shown = WaitPicture();
  ASSERT_EQ(shown.size(), 300u * 256u) << "the restarted view showed nothing";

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
  // The fitted buffer comes full of white, so black beyond the picture must be written.
  apptest::DirtyArrays(true);
  const int started = state_.StartView(hWnd_);
  apptest::DirtyArrays(false);
  ASSERT_EQ(started, 0);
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
  HWND gone = CreateWindowExA(0, kClass, "gone", WS_OVERLAPPEDWINDOW, 0, 0, 300, 300,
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

// A fixed generator state before each start stands for a program that starts afresh: the
// view's own seeding must still give other dots at each start.
TEST_F(AppView, EachStartSeedsTheGeneratorAnew) {
  std::vector<DWORD> pictures[2];
  for (std::vector<DWORD>& picture : pictures) {
    ClearWindow();
    Sleep(30);  // another tick count for the next start
    std::srand(1);
    state_.done = false;
    ASSERT_EQ(state_.StartView(hWnd_), 0);
    picture = WaitPicture();
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(state_.EndView(), 0);
  }
  EXPECT_NE(pictures[0], pictures[1]) << "the same dots at every start";
}

// `done` is set as a pass begins, so ending the view at that moment ends it during the
// generation: the depth buffer must outlive the draw thread that reads it (a sanitizer
// build sees a read of freed memory otherwise).
TEST_F(AppView, EndingAViewDuringAGenerationWaitsForIt) {
  // A large client area makes the pass long enough to be ended in the middle.
  ASSERT_TRUE(MoveWindow(hWnd_, 0, 0, 1400, 1000, FALSE));
  for (int i = 0; i < 3; ++i) {
    state_.done = false;
    ASSERT_EQ(state_.StartView(hWnd_), 0);
    const DWORD start = GetTickCount();
    while (!state_.done && GetTickCount() - start < 10000) Sleep(0);
    ASSERT_TRUE(state_.done) << "no pass began";
    EXPECT_EQ(state_.EndView(), 0);
    EXPECT_EQ(state_.pcg, nullptr);
    EXPECT_EQ(state_.pDepth, nullptr);
  }
}

// CPU time of the whole process (every thread), in seconds.
double ProcessCpuSeconds() {
  rusage ru = {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// A running view with nothing to generate sleeps out its frame periods: it does not keep a
// core busy (a draw thread without its waits spins through the whole second).
TEST_F(AppView, AnIdleViewLeavesTheProcessorAlone) {
  ASSERT_EQ(state_.StartView(hWnd_), 0);
  ASSERT_FALSE(WaitPicture().empty());
  const double before = ProcessCpuSeconds();
  const DWORD start = GetTickCount();
  Sleep(1000);
  const double wall = (GetTickCount() - start) / 1000.0;
  const double used = ProcessCpuSeconds() - before;
  EXPECT_LT(used, 0.5 * wall) << used << " s of processor time in " << wall << " s";
}

TEST_F(AppView, EndingAViewReleasesEveryObjectOfItsSurface) {
  ASSERT_EQ(state_.StartView(hWnd_), 0);
  ASSERT_FALSE(WaitPicture().empty());
  // Handles are never reused, so a released one stays unknown.
  std::vector<HGDIOBJ> objects = {state_.pcg->hbmBack, state_.pcg->hdcBack,
                                  state_.pcg->hdcLayer};
  for (int i = 0; i < state_.pcg->layers.GetCount(); ++i)
    objects.push_back(state_.pcg->layers.Item(i)->hbm);
  for (HGDIOBJ obj : objects) ASSERT_NE(GetObjectType(obj), 0u) << obj;
  EXPECT_EQ(state_.EndView(), 0);
  for (HGDIOBJ obj : objects) EXPECT_EQ(GetObjectType(obj), 0u) << obj << " was not released";
}

// Live handles of every kind, by kind name.
std::map<std::string, long> LiveObjects() {
  std::map<std::string, long> live;
  for (int i = 0; PlxObjectKind(i) != nullptr; ++i)
    live[PlxObjectKind(i)] = PlxLiveObjects(PlxObjectKind(i));
  return live;
}

// A load decodes the file into an image object and restarts the view on a new surface with a
// new draw thread and stop event: a run of loads and a stop leave no more live handles of
// any kind than a single one does (the image layer's handle table keeps a leaked image
// reachable, so the leak checker never reports it).
TEST_F(AppView, LoadsAndStopsLeaveNoHandleBehind) {
  auto pattern = [](int x, int y) { return 0xFF000000u | (DWORD)((x * y) & 0xFF) * 0x010101u; };
  const std::string path = (dir_ / "depth.png").string();
  testpng::WriteFile(path, testpng::Encode(280, 260, pattern));
  // Once first, so that what the platform makes once and keeps (stock objects) is made.
  ASSERT_EQ(state_.StartView(hWnd_), 0);
  ASSERT_TRUE(state_.LoadDepthImage(hWnd_, path.c_str()));
  EXPECT_EQ(state_.EndView(), 0);
  const std::map<std::string, long> before = LiveObjects();

  ASSERT_EQ(state_.StartView(hWnd_), 0);
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(state_.LoadDepthImage(hWnd_, path.c_str())) << i;
    ASSERT_NE(state_.pcg, nullptr);
    ASSERT_TRUE(state_.pcg->_is_running());
  }
  EXPECT_EQ(state_.EndView(), 0);
  EXPECT_EQ(LiveObjects(), before);
}

// Steps a view's draw thread on the test clock, and holds it (parked inside its sleep) at
// the sleep that would take the clock past `span` ms from the start; the draw thread's frame
// count can then be read on this thread. Other threads' sleeps just move the clock. The
// view is ended before the clock goes back, so that no sleep of its thread can reach a
// hook that is gone.
class PacedRun {
 public:
  PacedRun(CGPlexidoscope* state, DWORD start, DWORD span)
      : state_(state), start_(start), span_(span) {
    PlxUseTestClock(start);
    PlxSetTestSleepHook(Hook, this);
  }
  ~PacedRun() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      released_ = true;
      wake_.notify_all();
    }
    state_->EndView();
    PlxSetTestSleepHook(nullptr, nullptr);
    PlxUseRealClock();
  }
  // Waits (in real time, up to a minute) until the draw thread is held.
  bool WaitParked() {
    std::unique_lock<std::mutex> hold(lock_);
    return wake_.wait_for(hold, std::chrono::minutes(1), [this] { return parked_; });
  }

 private:
  static void Hook(DWORD ms, void* context) {
    auto* run = static_cast<PacedRun*>(context);
    if (std::this_thread::get_id() != run->ui_ && timeGetTime() + ms - run->start_ > run->span_) {
      std::unique_lock<std::mutex> hold(run->lock_);
      if (!run->released_) {
        run->parked_ = true;
        run->wake_.notify_all();
        run->wake_.wait(hold, [run] { return run->released_; });
      }
    }
    PlxAdvanceTestClock(ms);
  }

  CGPlexidoscope* const state_;
  const DWORD start_, span_;
  const std::thread::id ui_ = std::this_thread::get_id();
  std::mutex lock_;
  std::condition_variable wake_;
  bool parked_ = false, released_ = false;
};

// The view draws 15 frames a second: in three seconds of the test clock its draw thread
// shows 45 frames (66 ms apart), whatever time the frames take in reality.
TEST_F(AppView, TheViewRunsAtFifteenFramesASecond) {
  PacedRun run(&state_, 500000, 3000);
  ASSERT_EQ(state_.StartView(hWnd_), 0);
  ASSERT_TRUE(run.WaitParked()) << "the draw thread never slept";
  ASSERT_NE(state_.pcg, nullptr);
  EXPECT_EQ(state_.pcg->periodMs, 66u);
  EXPECT_NEAR((double)state_.pcg->frameCount, 45.0, 1.0);
}

TEST_F(AppView, AnEmptyClientAreaGivesAnEmptySurface) {
  HWND empty = CreateWindowExA(0, kClass, "empty", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(empty, nullptr);
  ShowWindow(empty, SW_SHOW);
  ASSERT_EQ(state_.StartView(empty), 0);
  ASSERT_NE(state_.pcg, nullptr);
  EXPECT_EQ(state_.pcg->width, 0);
  EXPECT_EQ(state_.pcg->height, 0);
  EXPECT_EQ(state_.depth_width, 0);
  EXPECT_EQ(state_.depth_height, 0);
  EXPECT_TRUE(WaitDone()) << "the draw thread ran no frame";
  EXPECT_TRUE(state_.pcg->_is_running());
  EXPECT_EQ(state_.EndView(), 0);
  EXPECT_EQ(state_.pcg, nullptr);
  DestroyWindow(empty);
}

}  // namespace
