// Construction and teardown of a surface: the state it starts in, and every failing step
// with its log line, its thrown text and nothing left behind.
#include <cstring>
#include <string>

#include "graphics_fixture.h"

using kcgtest::TempLog;
using kcgtest::TestWindow;

namespace {

std::string Thrown(HWND hWnd) {
  try {
    CKCG cg(hWnd);
  } catch (char* text) {
    return text;
  }
  return "";
}

TEST(GraphicsConstruct, WindowModeStartsWithOneBaseLayer) {
  TestWindow window(64, 48);
  ASSERT_NE(window.hWnd, nullptr);
  TempLog log;
  {
    CKCG cg(window.hWnd, 7, &log);
    EXPECT_EQ(cg.hConOut, INVALID_HANDLE_VALUE);
    EXPECT_EQ(cg.hConBuf, INVALID_HANDLE_VALUE);
    EXPECT_EQ(cg.width, 64);
    EXPECT_EQ(cg.height, 48);
    EXPECT_EQ(cg.layers.GetCount(), 1);
    EXPECT_EQ(cg.layers.Item(0)->id, 1);
    EXPECT_EQ(cg.layers.Item(0)->mode, LAYER_BLT);
    EXPECT_EQ(cg.layers.Item(0)->rop, static_cast<DWORD>(SRCCOPY));
    EXPECT_EQ(cg.curLayerId, 1);
    EXPECT_EQ(cg.lastLayerId, 1);
    EXPECT_EQ(cg._get_base_layer_id(), 1);
    EXPECT_EQ(cg.periodMs, 16u);
    EXPECT_EQ(cg.noWait.load(), 1);
    EXPECT_EQ(cg._get_bk_color(), 0x00FF00FFu);
    EXPECT_EQ(cg.hThread, nullptr);
    EXPECT_FALSE(cg._is_running());
    EXPECT_GT(cg.cellSize.cx, 0);
    EXPECT_GT(cg.cellSize.cy, 0);
    // The base bitmap is the one in the layer DC, with the white pen and brush.
    EXPECT_EQ(GetCurrentObject(cg.hdcLayer, OBJ_BITMAP), cg.layers.Item(0)->hbm);
    EXPECT_EQ(GetCurrentObject(cg.hdcLayer, OBJ_PEN), GetStockObject(WHITE_PEN));
    EXPECT_EQ(GetCurrentObject(cg.hdcLayer, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetCurrentObject(cg.hdcBack, OBJ_BITMAP), cg.hbmBack);
    POINT at{-1, -1};
    GetCurrentPositionEx(cg.hdcLayer, &at);
    EXPECT_EQ(at.x, 0);
    EXPECT_EQ(at.y, 0);

    // Later resizing does not change the surface.
    SetClientSize(window.hWnd, 80, 60);
    EXPECT_EQ(cg._get_width(), 64);
    EXPECT_EQ(cg._get_height(), 48);
  }
  // A normal teardown writes no ERROR line.
  EXPECT_EQ(log.Count("ERROR"), 0) << log.Text();
}

struct FailingStep {
  const char* function;
  int skip;  // calls of that function that succeed first
  int logLine;
  int thrownLine;
};

// Construction calls each of these in this order; the n-th call of a function is reached
// by letting the earlier ones succeed.
const FailingStep kConstructionSteps[] = {
    {"GetDC", 0, 471, 472},
    {"CreateCompatibleDC", 0, 478, 479},
    {"GetCurrentObject", 0, 485, 486},
    {"GetClientRect", 0, 494, 495},
    {"CreateCompatibleBitmap", 0, 526, 527},
    {"SelectObject", 0, 547, 548},
    {"DeleteObject", 0, 552, 553},
    {"SelectObject", 1, 558, 559},
    {"DeleteObject", 1, 563, 564},
    {"SelectObject", 2, 569, 570},
    {"DeleteObject", 2, 574, 575},
    {"CreateCompatibleDC", 1, 583, 584},
    {"CreateCompatibleBitmap", 1, 589, 590},
    {"SelectObject", 3, 595, 596},
    {"DeleteObject", 3, 600, 601},
};

TEST(GraphicsConstruct, EachFailingStepLogsThrowsAndReleases) {
  TestWindow window(32, 24);
  ASSERT_NE(window.hWnd, nullptr);
  for (const FailingStep& step : kConstructionSteps) {
    SCOPED_TRACE(std::string(step.function) + " #" + std::to_string(step.skip));
    TempLog log;
    PlxFaultReset();
    PlxFailNext(step.function, ERROR_NOT_ENOUGH_MEMORY, 1, step.skip);
    std::string thrown = Thrown(window.hWnd);
    PlxFaultReset();
    EXPECT_EQ(thrown, "*kcpplib error : kcg(" + std::to_string(step.thrownLine) + ")");
    EXPECT_EQ(thrown, std::string(g_errorText));
    std::string text = log.Text();
    EXPECT_NE(text.find("ERROR [kcg:" + std::to_string(step.logLine) + "] "), std::string::npos)
        << text;
    EXPECT_EQ(log.Count("ERROR"), 1) << text;
  }
  // Whatever the failed constructions had acquired was given back: the window's DC can be
  // had and released, and a full surface still builds on it.
  TempLog log;
  {
    CKCG cg(window.hWnd);
    EXPECT_EQ(cg.layers.GetCount(), 1);
  }
  EXPECT_EQ(log.Count("ERROR"), 0) << log.Text();
}

TEST(GraphicsConstruct, TextExtentFailureIsLoggedOnly) {
  TestWindow window(32, 24);
  TempLog log;
  PlxFailNext("GetTextExtentPoint32A", ERROR_INVALID_HANDLE);
  {
    CKCG cg(window.hWnd);
    PlxFaultReset();
    EXPECT_EQ(cg.cellSize.cx, 0);
    EXPECT_EQ(cg.cellSize.cy, 0);
  }
  EXPECT_NE(log.Text().find("ERROR [kcg:625] "), std::string::npos) << log.Text();
  EXPECT_EQ(log.Count("ERROR"), 1);
}

TEST(GraphicsConstruct, EmptyClientAreaGivesAnEmptySurface) {
  TestWindow window(0, 0);
  ASSERT_NE(window.hWnd, nullptr);
  RECT rc;
  GetClientRect(window.hWnd, &rc);
  CKCG cg(window.hWnd);
  EXPECT_EQ(cg.width, rc.right);
  EXPECT_EQ(cg.height, rc.bottom);
}

TEST(GraphicsConstruct, ConsoleModeWithoutTerminalFailsAtScreenBufferQuery) {
  // Under the test runner standard output is a pipe or a file, not a terminal.
  TempLog log;
  EXPECT_EQ(Thrown(nullptr), "*kcpplib error : kcg(380)");
  EXPECT_NE(log.Text().find("ERROR [kcg:379] "), std::string::npos) << log.Text();
}

const FailingStep kTeardownSteps[] = {
    {"DeleteDC", 0, 669, 670},
    {"DeleteObject", 0, 662, 663},
    {"ReleaseDC", 0, 674, 675},
    {"DeleteDC", 1, 682, 683},
};

TEST(GraphicsTeardown, EachFailingStepIsCaughtAndWrittenToStderr) {
  TestWindow window(32, 24);
  ASSERT_NE(window.hWnd, nullptr);
  for (const FailingStep& step : kTeardownSteps) {
    SCOPED_TRACE(std::string(step.function) + " #" + std::to_string(step.skip));
    TempLog log;
    CKCG* cg = new CKCG(window.hWnd);
    cg->_create_layer(CKCGLayer{});  // a second layer bitmap to release
    PlxFailNext(step.function, ERROR_INVALID_HANDLE, 1, step.skip);
    testing::internal::CaptureStderr();
    delete cg;  // must not throw
    std::string err = testing::internal::GetCapturedStderr();
    PlxFaultReset();
    EXPECT_EQ(err, "*kcpplib error : kcg(" + std::to_string(step.thrownLine) + ")");
    EXPECT_NE(log.Text().find("ERROR [kcg:" + std::to_string(step.logLine) + "] "),
              std::string::npos)
        << log.Text();
    EXPECT_EQ(log.Count("ERROR"), 1);
  }
}

TEST(GraphicsTeardown, ReleasesEveryLayerAndTheWindowDc) {
  TestWindow window(32, 24);
  TempLog log;
  HBITMAP bitmaps[3];
  HDC hdcWnd;
  HDC hdcBack;
  {
    CKCG cg(window.hWnd);
    cg._create_layer(CKCGLayer{});
    cg._create_layer(CKCGLayer{});
    cg._select_layer(2);  // a layer other than the last stays selected
    for (int i = 0; i < 3; ++i) bitmaps[i] = cg.layers.Item(i)->hbm;
    hdcWnd = cg.hdcWnd;
    hdcBack = cg.hdcBack;
  }
  for (HBITMAP hbm : bitmaps) EXPECT_EQ(GetObjectType(hbm), 0u);
  EXPECT_EQ(GetObjectType(hdcBack), 0u);
  EXPECT_EQ(ReleaseDC(window.hWnd, hdcWnd), 0);  // already released
  EXPECT_EQ(log.Count("ERROR"), 0) << log.Text();
}

}  // namespace
