// Window helpers: sizing by the client area, the message pump, the program's path.
#include <cstring>
#include <string>

#include "graphics_fixture.h"

using kcgtest::TempLog;
using kcgtest::TestWindow;

namespace {

// A class and window that a test made go with it, even when it fails half-way, so a
// repeated run registers the class afresh.
class GraphicsKWinApi : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so it relies on the two fields rather than on how far the test
  // got. The window goes first because a class can't be unregistered while a window of it exists.
  void TearDown() override {
    if (hWnd != nullptr) DestroyWindow(hWnd);
    PumpMessages();
    if (registered) {
      EXPECT_TRUE(UnregisterClassA("KcgPumpTest", nullptr));
    }
  }
  HWND hWnd = nullptr;
  // Set only once RegisterClassExA has succeeded, so tests that make no class skip the
  // unregistering.
  bool registered = false;
};

TEST_F(GraphicsKWinApi, SetClientSizeSizesTheClientAreaAndKeepsTheCorner) {
  TestWindow window(200, 100);
  ASSERT_NE(window.hWnd, nullptr);
  RECT before, client;
  GetWindowRect(window.hWnd, &before);
  GetClientRect(window.hWnd, &client);
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 100);

  // -1 in a dimension keeps it as it is, so with both at -1 the outer rectangle must not change.
  SetClientSize(window.hWnd, -1, -1);
  RECT same;
  GetWindowRect(window.hWnd, &same);
  EXPECT_EQ(same.right - same.left, before.right - before.left);
  EXPECT_EQ(same.bottom - same.top, before.bottom - before.top);

  SetClientSize(window.hWnd, 960, 640);
  RECT after;
  GetClientRect(window.hWnd, &client);
  GetWindowRect(window.hWnd, &after);
  EXPECT_EQ(client.right - client.left, 960);
  EXPECT_EQ(client.bottom - client.top, 640);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);

  SetClientSize(window.hWnd, 300, -1);  // keeps the height
  GetClientRect(window.hWnd, &client);
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 640);
}

TEST_F(GraphicsKWinApi, SetClientSizeLogsEachFailingCall) {
  TestWindow window(120, 80);
  // Each number becomes part of the searched text, as in "ERROR [kwinapi:531] ", so it must match
  // what the log prints for that call.
  struct {
    const char* function;
    int line;
  } const cases[] = {{"GetWindowRect", 531}, {"GetClientRect", 536}, {"MoveWindow", 583}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    // A fresh log for each case, so an error logged by an earlier one can't satisfy the search.
    TempLog log;
    PlxFailNext(c.function, ERROR_INVALID_WINDOW_HANDLE);
    SetClientSize(window.hWnd, 50, 50);
    // Disarmed before the checks, since a GetClientRect failure still pending would hit the test's
    // own call below.
    PlxFaultReset();
    EXPECT_NE(log.Text().find("ERROR [kwinapi:" + std::to_string(c.line) + "] "), std::string::npos)
        << log.Text();
    RECT client;
    GetClientRect(window.hWnd, &client);
    EXPECT_EQ(client.right, 120);  // the window kept its size
  }
}

// The message carries the address of an int in lParam, so that counter must outlive the queued
// messages.
LRESULT CALLBACK CountingProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER + 7) {
    ++*reinterpret_cast<int*>(lParam);
    return 0;
  }
  return DefWindowProcA(hWnd, msg, wParam, lParam);
}

TEST_F(GraphicsKWinApi, PumpMessagesDispatchesWhatIsQueuedAndReturns) {
  PumpMessages();  // an empty queue returns at once
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = CountingProc;
  wc.lpszClassName = "KcgPumpTest";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  registered = true;
  hWnd = CreateWindowExA(0, "KcgPumpTest", "pump", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                         nullptr, nullptr, nullptr);
  ASSERT_NE(hWnd, nullptr);
  int seen = 0;
  // Posting only queues the messages; seen stays 0 until the pump dispatches all three.
  for (int i = 0; i < 3; ++i) PostMessageA(hWnd, WM_USER + 7, 0, reinterpret_cast<LPARAM>(&seen));
  PumpMessages();
  EXPECT_EQ(seen, 3);
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_USER + 7, WM_USER + 7, PM_NOREMOVE));
  EXPECT_TRUE(DestroyWindow(hWnd));
  // Cleared so that TearDown doesn't destroy the window a second time.
  hWnd = nullptr;
}

TEST_F(GraphicsKWinApi, GetModulePathGivesTheProgramFile) {
  char path[MAX_PATH];
  int n = GetModulePath(path);
  ASSERT_GT(n, 0);
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(path));
  // Holds only while the test program's path contains this text.
  EXPECT_NE(std::string(path).find("test_graphics"), std::string::npos) << path;
}

}  // namespace
