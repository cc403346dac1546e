// The draw thread, pass by pass on the platform's test clock, and its start and stop.
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "graphics_fixture.h"

using kcgtest::TempLog;
using kcgtest::TestWindow;

namespace {

// A surface that counts its presentations.
class CountingCG : public CKCG {
 public:
  using CKCG::CKCG;
  // The draw thread calls the override until it is stopped: ~CKCG stops it only after this
  // class's part of the object (its vtable and `presented`) is gone.
  ~CountingCG() override { _stop_thread(); }
  int _present() override {
    ++presented;
    return CKCG::_present();
  }
  int presented = 0;
};

// What the passes did, recorded on whichever thread runs them.
struct Record {
  std::mutex lock;
  std::vector<DWORD> sleeps;
  std::vector<int> elapsed;
  std::vector<DWORD> periods;  // periodMs seen by each frame
  std::vector<DWORD> avgCounts;
  std::vector<DWORD> avgSums;
  int stopAfter = 1 << 30;  // frames before the callback returns 0
  DWORD workMs = 0;         // clock time each frame "takes"
};

Record* g_record = nullptr;

void SleepHook(DWORD ms, void*) {
  std::lock_guard<std::mutex> hold(g_record->lock);
  g_record->sleeps.push_back(ms);
  PlxAdvanceTestClock(ms);
}

int RecordingFrame(CKCG* pcg, int elapsedMs) {
  Record* r = static_cast<Record*>(pcg->_get_user_data());
  std::lock_guard<std::mutex> hold(r->lock);
  r->elapsed.push_back(elapsedMs);
  r->periods.push_back(pcg->periodMs);
  r->avgCounts.push_back(pcg->avgCount);
  r->avgSums.push_back(pcg->avgSumMs);
  if (r->workMs != 0) PlxAdvanceTestClock(r->workMs);
  return static_cast<int>(r->elapsed.size()) < r->stopAfter ? 1 : 0;
}

class GraphicsDrawThread : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window.hWnd, nullptr);
    g_record = &record;
    PlxUseTestClock(100000);
    PlxSetTestSleepHook(SleepHook, nullptr);
    cg = new CountingCG(window.hWnd);
  }
  void TearDown() override {
    delete cg;
    PlxSetTestSleepHook(nullptr, nullptr);
    PlxUseRealClock();
    g_record = nullptr;
  }

  // Runs the thread procedure on this thread, as _start_thread would set it up, until the
  // callback ends it.
  void RunPasses(DWORD period, bool noWait) {
    cg->frameProc = RecordingFrame;
    cg->userData = &record;
    cg->periodMs = period;
    cg->noWait = noWait ? 1 : 0;
    cg->lastFrameTime = timeGetTime();
    cg->running = 1;
    EXPECT_EQ(CGWin::DrawThread(cg), 0u);
    EXPECT_FALSE(cg->_is_running());
  }

  TestWindow window{16, 16};
  Record record;
  TempLog log;
  CountingCG* cg = nullptr;
};

TEST_F(GraphicsDrawThread, FramesArePacedAndWorkTimeComesOutOfTheNextSleep) {
  record.stopAfter = 4;
  record.workMs = 10;
  RunPasses(66, false);
  // An early pass sleeps the whole period; the first frame has waited it.
  ASSERT_EQ(record.elapsed.size(), 4u);
  EXPECT_EQ(record.elapsed[0], 66);
  EXPECT_EQ(record.elapsed[1], 76);  // the period plus the first frame's work
  EXPECT_EQ(record.elapsed[2], 66);
  EXPECT_EQ(record.elapsed[3], 66);
  // pass 1 early (66), frame 1 (66 - 0), frame 2 (66 - 10), frame 3 (66 - 10).
  std::vector<DWORD> want = {66, 66, 56, 56};
  EXPECT_EQ(record.sleeps, want);
  EXPECT_EQ(cg->frameCount, 4u);
  EXPECT_EQ(cg->totalMs, 66u + 76u + 66u + 66u);
  EXPECT_EQ(cg->presented, 3);  // the frame whose callback returned 0 is not presented
}

TEST_F(GraphicsDrawThread, NoWaitNeverSleepsButStillPaces) {
  record.stopAfter = 2;
  record.workMs = 0;
  // Without sleeping the clock stands still, so let each pass move it by 30 ms.
  PlxSetTestSleepHook(
      [](DWORD ms, void*) {
        std::lock_guard<std::mutex> hold(g_record->lock);
        g_record->sleeps.push_back(ms);
        PlxAdvanceTestClock(30);
      },
      nullptr);
  RunPasses(66, true);
  for (DWORD ms : record.sleeps) EXPECT_EQ(ms, 0u);
  // Every pass adds the whole time since the last frame: 0, then 30, then 60 reach 66 at
  // the third pass with 90 accumulated.
  ASSERT_EQ(record.elapsed.size(), 2u);
  EXPECT_EQ(record.elapsed[0], 60);
}

TEST_F(GraphicsDrawThread, AverageWindowHalvesAt1024) {
  record.stopAfter = 1100;
  record.workMs = 3;
  RunPasses(0, false);
  ASSERT_EQ(record.avgCounts.size(), 1100u);
  EXPECT_EQ(record.avgCounts[0], 1u);
  EXPECT_EQ(record.avgCounts[1023], 1024u);
  EXPECT_EQ(record.avgSums[1023], 3u * 1023);  // the first frame came after no work
  EXPECT_EQ(record.avgCounts[1024], 513u);
  EXPECT_EQ(record.avgSums[1024], 3u * 1023 / 2 + 3);
  for (size_t i = 1024; i < record.avgCounts.size(); ++i) {
    EXPECT_GE(record.avgCounts[i], 513u);
    EXPECT_LE(record.avgCounts[i], 1024u);
  }
}

TEST_F(GraphicsDrawThread, LongestPeriodIsRetunedAtTheFirstFrame) {
  // After early passes: 0x3FFFFE.
  bool first = true;
  PlxSetTestSleepHook(
      [](DWORD ms, void* ctx) {
        bool* firstCall = static_cast<bool*>(ctx);
        EXPECT_EQ(ms, 0u);  // this period never sleeps
        if (*firstCall) PlxAdvanceTestClock(0x3FFFFF);
        *firstCall = false;
      },
      &first);
  record.stopAfter = 1;
  RunPasses(0x3FFFFF, false);
  ASSERT_EQ(record.periods.size(), 1u);
  EXPECT_EQ(record.periods[0], 0x3FFFFEu);

  // A first pass that is already due and has waited longer than the period: 0x400000.
  record.periods.clear();
  record.elapsed.clear();
  cg->frameProc = RecordingFrame;
  cg->userData = &record;
  cg->periodMs = 0x3FFFFF;
  cg->noWait = 0;
  cg->running = 1;
  cg->lastFrameTime = timeGetTime() - 0x400000;
  EXPECT_EQ(CGWin::DrawThread(cg), 0u);
  ASSERT_EQ(record.periods.size(), 1u);
  EXPECT_EQ(record.periods[0], 0x400000u);
  EXPECT_EQ(record.elapsed[0], 0x400000);
}

TEST_F(GraphicsDrawThread, TimeLimitEndsTheLoop) {
  record.workMs = 0;
  cg->timeLimitMs = 100;
  cg->frameProc = RecordingFrame;
  cg->userData = &record;
  cg->periodMs = 50;
  cg->noWait = 0;
  cg->lastFrameTime = timeGetTime();
  cg->running = 1;
  EXPECT_EQ(CGWin::DrawThread(cg), 0u);
  // Frames at 50, 100 and 150 ms; after the third totalMs (150) exceeds the limit.
  EXPECT_EQ(record.elapsed.size(), 3u);
  EXPECT_FALSE(cg->_is_running());
}

TEST_F(GraphicsDrawThread, NullSurfaceEndsWithAllOnes) {
  EXPECT_EQ(CGWin::DrawThread(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(log.Count("CGWin::DrawThread : pData is NULL"), 1);
}

TEST_F(GraphicsDrawThread, StartSetsThePeriodFromTheRate) {
  struct {
    float fps;
    DWORD period;
  } const cases[] = {
      {15.0f, 66},        {0.0f, 0x3FFFFF},
      {-3.0f, 0x3FFFFF},  {1000.0f / 4194303.0f, 0x3FFFFF},  // the longest period's own rate
      {0.0003f, 3333333}, {1000.0f, 1},
      {2000.0f, 0},       {60.0f, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fps);
    CKCG surface(window.hWnd);
    // No callback: the thread keeps time only and never changes these periods (the clock
    // only moves by the thread's own sleeps, so no long period comes due).
    ASSERT_EQ(surface._start_thread(c.fps, &record, nullptr), 0u);
    EXPECT_EQ(surface.periodMs, c.period);
    EXPECT_TRUE(surface.hThread != nullptr);
    surface._stop_thread();
    EXPECT_EQ(surface.hThread, nullptr);
  }
  EXPECT_EQ(log.Count("WARN"), 0);
}

TEST_F(GraphicsDrawThread, CallbackReturningZeroEndsBeforePresenting) {
  record.stopAfter = 1;
  cg->_set_no_wait(false);
  ASSERT_EQ(cg->_start_thread(15.0f, &record, RecordingFrame), 0u);
  for (int i = 0; i < 2000 && cg->_is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(cg->_is_running());
  cg->_stop_thread();
  EXPECT_EQ(cg->hThread, nullptr);
  EXPECT_EQ(cg->presented, 0);
  ASSERT_EQ(record.elapsed.size(), 1u);
  EXPECT_EQ(record.elapsed[0], 66);
  EXPECT_EQ(log.Count("WARN"), 0);
  EXPECT_EQ(log.Count("ERROR"), 0);
}

TEST_F(GraphicsDrawThread, StopWithoutStartReturnsAtOnce) {
  cg->_stop_thread();
  EXPECT_EQ(cg->hThread, nullptr);
  EXPECT_EQ(log.Count("WARN"), 0);
}

TEST_F(GraphicsDrawThread, ThreadCreationFailureIsReturnedAndLogged) {
  PlxFailNext("CreateThread", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(cg->_start_thread(15.0f, &record, RecordingFrame),
            static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  PlxFaultReset();
  EXPECT_EQ(cg->hThread, nullptr);
  EXPECT_NE(log.Text().find("ERROR [kcg:3671] "), std::string::npos) << log.Text();
  cg->running = 0;
}

TEST(GraphicsDrawThreadReal, StopOfARunningThreadWaitsForIt) {
  TestWindow window(16, 16);
  ASSERT_NE(window.hWnd, nullptr);
  TempLog log;
  static std::atomic<int> frames{0};
  frames = 0;
  {
    CountingCG cg(window.hWnd);
    cg._set_no_wait(false);
    ASSERT_EQ(cg._start_thread(100.0f, nullptr,
                               [](CKCG*, int) {
                                 ++frames;
                                 return 1;
                               }),
              0u);
    for (int i = 0; i < 1000 && frames < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(frames.load(), 3);
    EXPECT_TRUE(cg._is_running());
    cg._stop_thread();
    EXPECT_FALSE(cg._is_running());
    EXPECT_EQ(cg.hThread, nullptr);
    int after = frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(frames.load(), after);
    EXPECT_GE(cg.presented, 2);
  }
  EXPECT_EQ(log.Count("WARN"), 0);
  EXPECT_EQ(log.Count("ERROR"), 0);
}

TEST(GraphicsDrawThreadReal, DestroyingARunningSurfaceStopsItFirst) {
  TestWindow window(16, 16);
  TempLog log;
  static std::atomic<int> frames{0};
  frames = 0;
  CKCG* cg = new CKCG(window.hWnd);
  cg->_set_no_wait(false);
  ASSERT_EQ(cg->_start_thread(200.0f, nullptr,
                              [](CKCG* pcg, int) {
                                ++frames;
                                pcg->_clear(0x00123456);
                                return 1;
                              }),
            0u);
  for (int i = 0; i < 1000 && frames < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  delete cg;
  EXPECT_GE(frames.load(), 2);
  EXPECT_EQ(log.Count("ERROR"), 0) << log.Text();
}

}  // namespace

// ---- Starting twice, odd rates, failed starts, and the pacing of a started thread --------

namespace {

TEST_F(GraphicsDrawThread, StartOnARunningSurfaceChangesNothing) {
  ASSERT_EQ(cg->_start_thread(15.0f, &record, nullptr), 0u);
  HANDLE thread = cg->hThread;
  HANDLE stopEvent = cg->hStopEvent;
  DWORD threadId = cg->threadId;
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(cg->_start_thread(60.0f, nullptr, RecordingFrame), 0u);
  EXPECT_EQ(cg->hThread, thread);
  EXPECT_EQ(cg->hStopEvent, stopEvent);
  EXPECT_EQ(cg->threadId, threadId);
  EXPECT_EQ(cg->periodMs, 66u);
  EXPECT_EQ(cg->frameProc, nullptr);
  EXPECT_EQ(cg->_get_user_data(), &record);
  cg->_stop_thread();
  EXPECT_EQ(cg->hThread, nullptr);
  EXPECT_EQ(cg->hStopEvent, nullptr);
  EXPECT_EQ(log.Count("WARN"), 0);
}

TEST_F(GraphicsDrawThread, NaNRateTakesTheLongestPeriodAsZeroDoes) {
  const float rates[] = {0.0f, std::numeric_limits<float>::quiet_NaN(),
                         -std::numeric_limits<float>::quiet_NaN()};
  for (float fps : rates) {
    SCOPED_TRACE(fps);
    CKCG surface(window.hWnd);
    ASSERT_EQ(surface._start_thread(fps, &record, nullptr), 0u);
    EXPECT_EQ(surface.periodMs, 0x3FFFFFu);
    EXPECT_TRUE(surface.hThread != nullptr);
    surface._stop_thread();
  }
  EXPECT_EQ(log.Count("WARN"), 0);
}

TEST_F(GraphicsDrawThread, AStartedThreadIsPacedAsTheBareProcedure) {
  // The same run as FramesArePacedAndWorkTimeComesOutOfTheNextSleep, with the sleeps
  // taken on the stop event of a thread that _start_thread made.
  record.stopAfter = 4;
  record.workMs = 10;
  cg->_set_no_wait(false);
  ASSERT_EQ(cg->_start_thread(15.0f, &record, RecordingFrame), 0u);
  for (int i = 0; i < 2000 && cg->_is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(cg->_is_running());
  cg->_stop_thread();
  std::vector<int> elapsed = {66, 76, 66, 66};
  std::vector<DWORD> sleeps = {66, 66, 56, 56};
  EXPECT_EQ(record.elapsed, elapsed);
  EXPECT_EQ(record.sleeps, sleeps);
  EXPECT_EQ(cg->presented, 3);
}

TEST_F(GraphicsDrawThread, AFailedCreationIsReturnedLoggedAndLeavesNoHandle) {
  for (const char* function : {"CreateEventA", "CreateThread"}) {
    SCOPED_TRACE(function);
    TempLog failureLog;
    CKCG surface(window.hWnd);
    PlxFailNext(function, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(surface._start_thread(15.0f, &record, RecordingFrame),
              static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    PlxFaultReset();
    EXPECT_EQ(surface.hThread, nullptr);
    EXPECT_EQ(surface.hStopEvent, nullptr);
    EXPECT_EQ(failureLog.Count("ERROR [kcg:3671] "), 1) << failureLog.Text();
    surface.running = 0;
  }
}

// A surface paced at 0.2 fps sleeps 5 s at a time; its stop must not wait that out (four
// waits of 1000 ms would end the process first).
TEST(GraphicsDrawThreadReal, AStopWakesASlowThreadAtOnce) {
  TestWindow window(16, 16);
  ASSERT_NE(window.hWnd, nullptr);
  TempLog log;
  static std::atomic<int> frames{0};
  for (bool afterFirstFrame : {false, true}) {
    SCOPED_TRACE(afterFirstFrame ? "after the first frame" : "before the first frame");
    frames = 0;
    CountingCG* cg = new CountingCG(window.hWnd);
    cg->_set_no_wait(false);
    ASSERT_EQ(cg->_start_thread(0.2f, nullptr,
                                [](CKCG*, int) {
                                  ++frames;
                                  return 1;
                                }),
              0u);
    ASSERT_EQ(cg->periodMs, 5000u);
    if (afterFirstFrame) {
      for (int i = 0; i < 3000 && frames == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_EQ(frames.load(), 1);
    }
    // Let the thread get into its sleep (after presenting, in the second case).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto start = std::chrono::steady_clock::now();
    delete cg;
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    EXPECT_EQ(frames.load(), afterFirstFrame ? 1 : 0);
  }
  EXPECT_EQ(log.Count("WaitForSingleObject timeout"), 0) << log.Text();
  EXPECT_EQ(log.Count("ERROR"), 0) << log.Text();
}

}  // namespace

// Each start makes a thread and a stop event, and each stop closes both: the live handles of
// either kind are back where they were after every stop, however many views ran.
TEST(GraphicsDrawThreadReal, EveryStopReleasesItsThreadAndItsStopEvent) {
  TestWindow window(16, 16);
  ASSERT_NE(window.hWnd, nullptr);
  TempLog log;
  const long threads = PlxLiveObjects("Thread"), events = PlxLiveObjects("Event");
  CKCG cg(window.hWnd);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(cg._start_thread(100.0f, nullptr, [](CKCG*, int) { return 1; }), 0u);
    EXPECT_EQ(PlxLiveObjects("Thread"), threads + 1);
    EXPECT_EQ(PlxLiveObjects("Event"), events + 1);
    cg._stop_thread();
    EXPECT_EQ(PlxLiveObjects("Thread"), threads);
    EXPECT_EQ(PlxLiveObjects("Event"), events);
  }
}
