// What works without any display: thread queues, resources, patterns; and windows fail
// cleanly instead of aborting.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "test_resources.h"
#include "user/wildcard.h"
#include "win32/windows.h"

using namespace usertest;

namespace {

// Removes the display variables and checks that window, message box and file dialog calls report
// failure, then exercises what needs no window: thread message queues, character translation,
// resource lookup and wildcard matching. The resources come from tables the included header
// registers during static initialization, so the tests just ask for them by number. Tests that
// post to their own thread also drain its queue, because later tests in the same process expect to
// find their own message first.
class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    // The change lasts for the rest of the process; nothing restores the variables.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
  }
};

LRESULT CALLBACK proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(h, m, wp, lp);
}

}  // namespace

TEST_F(Headless, WindowCreationFailsWithoutDisplay) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = proc;
  wc.lpszClassName = "headless";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  // Capture must start before the creation call, as the message is written to standard error
  // during it.
  testing::internal::CaptureStderr();
  HWND h = CreateWindowExA(0, "headless", "x", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, 300, 200,
                           nullptr, nullptr, nullptr, nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  // Said once per process, at the first attempt: a repeated run sees only the failure.
  static bool said = false;
  if (!said) {
    EXPECT_NE(err.find("cannot open a window"), std::string::npos);
  }
  said = true;
  EXPECT_EQ(MessageBoxA(nullptr, "x", "y", MB_OK), 0);
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof(ofn);
  char file[16] = "";
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_INITIALIZATION));
  EXPECT_TRUE(UnregisterClassA("headless", nullptr));  // a repeated run registers it again
}

// The quit request is a pending state rather than a queued message: it surfaces only once the
// posted messages are gone, although it was requested first.
TEST_F(Headless, QuitComesAfterPostedMessagesAndPeekCanLeaveIt) {
  MSG m;
  PostQuitMessage(3);
  PostThreadMessageA(GetCurrentThreadId(), WM_APP + 1, 0, 0);
  PostQuitMessage(5);  // coalesces; the last code wins
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_APP + 1));
  // PM_NOREMOVE must leave the quit pending, since the GetMessageA below has to find it again and
  // return 0 for it. That call consumes it, and the next peek finds nothing.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, UINT(WM_QUIT));
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);
  EXPECT_EQ(m.wParam, 5u);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  // An invalid window gives -1, which is nonzero, so a loop that tests only for truth would go on
  // running.
  EXPECT_EQ(GetMessageA(&m, reinterpret_cast<HWND>(0x1234), 0, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(Headless, PostedThreadMessageWakesAWaitingThread) {
  std::atomic<DWORD> tid{0};
  std::atomic<UINT> got{0};
  std::thread t([&] {
    MSG m;
    // Peeking makes sure the thread has a message queue before its id is published; a post to a
    // thread without one can fail.
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
    tid = GetCurrentThreadId();
    if (GetMessageA(&m, nullptr, 0, 0) > 0) got = m.message;
  });
  while (!tid) std::this_thread::yield();
  // Gives the worker time to block in GetMessageA, so that the post has to wake it instead of
  // being found already queued.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(PostThreadMessageA(tid, WM_APP + 9, 0, 0));
  t.join();
  EXPECT_EQ(got.load(), UINT(WM_APP + 9));
}

TEST_F(Headless, TranslateMessagePostsCharactersOfKeys) {
  MSG key{};
  key.message = WM_KEYDOWN;
  key.wParam = 'Q';
  EXPECT_TRUE(TranslateMessage(&key));
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_CHAR));
  // The key code is the capital letter, but with no Shift held the character is lower case.
  EXPECT_EQ(m.wParam, WPARAM('q'));
  key.message = WM_KEYUP;
  EXPECT_TRUE(TranslateMessage(&key));  // always nonzero for key messages
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  key.message = WM_APP;
  EXPECT_FALSE(TranslateMessage(&key));
}

// The size counts the terminator, and only whole characters are kept. A size of 18 leaves 17
// bytes, which hold five characters, so 15 is returned; a size of 3 leaves 2 bytes, too few for
// one, so the result is empty.
TEST_F(Headless, LoadStringNeverCutsACharacter) {
  char buf[64];
  EXPECT_EQ(LoadStringA(nullptr, 1, buf, sizeof buf), 12);
  EXPECT_STREQ(buf, "PLEXIDOSCOPE");
  struct Case {
    int size;
    int expect;
  };
  // "遠近を明るさ" is 6 characters of 3 bytes.
  for (Case c : {Case{19, 18}, Case{18, 15}, Case{4, 3}, Case{3, 0}, Case{1, 0}}) {
    // The filler shows that the terminator was really written and is not left over from an earlier
    // case.
    memset(buf, 'X', sizeof buf);
    EXPECT_EQ(LoadStringA(nullptr, 2, buf, c.size), c.expect) << c.size;
    EXPECT_EQ(buf[c.expect], '\0');
    EXPECT_EQ(std::string(buf), std::string("遠近を明るさ").substr(0, c.expect));
  }
  EXPECT_EQ(LoadStringA(nullptr, 77, buf, sizeof buf), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  const char* direct = nullptr;
  // With size 0 the argument is taken as the address of a pointer, which receives the string
  // itself instead of a copy.
  EXPECT_EQ(LoadStringA(nullptr, 1, reinterpret_cast<LPSTR>(&direct), 0), 12);
  EXPECT_STREQ(direct, "PLEXIDOSCOPE");
}

TEST_F(Headless, MenusAndAcceleratorsLoadFromResources) {
  HMENU m = LoadMenuA(nullptr, MAKEINTRESOURCEA(kMenu));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetMenuItemCount(m), 3);
  HMENU edit = GetSubMenu(m, 1);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(GetMenuItemCount(edit), 4);
  EXPECT_EQ(GetMenuState(edit, 2, MF_BYPOSITION), UINT(MF_SEPARATOR));
  EXPECT_EQ(GetMenuItemID(edit, 3), UINT(kCmdLoad));
  // State 0 means enabled and unchecked, whereas an id that is not found gives -1.
  EXPECT_EQ(GetMenuState(m, kCmdAbout, MF_BYCOMMAND), 0u);  // found through the popups
  EXPECT_EQ(GetMenuState(m, 4242, MF_BYCOMMAND), UINT(-1));
  EXPECT_TRUE(DestroyMenu(m));
  EXPECT_FALSE(DestroyMenu(m));
  EXPECT_EQ(GetMenuItemCount(edit), -1);  // popups go with their menu
  EXPECT_EQ(LoadMenuA(nullptr, MAKEINTRESOURCEA(4242)), nullptr);
  HACCEL a = LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(kAccel));
  EXPECT_NE(a, nullptr);
  // Loading the same table again must return the same handle, not a second one.
  EXPECT_EQ(LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(kAccel)), a);
  EXPECT_EQ(LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(4242)), nullptr);
  EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_NE(LoadIconA(nullptr, IDI_APPLICATION), nullptr);
  EXPECT_EQ(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(4242)), nullptr);
}

// The cases fix three rules: "*.*" also matches a name without a dot, letter case is ignored, and
// the pattern must cover the whole name, so "*.png" rejects "photo.png.txt". A "?" takes exactly
// one character.
TEST(Wildcard, MatchesAsOnWindows) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*", "x", true},
      {"*.png", "Photo.PNG", true},
      {"*.png", "photo.png.txt", false},
      {"*.bmp", "a.bmp", true},
      {"*.jpg", "a.jpeg", false},
      {"?.gif", "ab.gif", false},
      {"?.gif", "a.gif", true},
      {"*.PNG", "画像.png", true},
      {"画像*", "画像ファイル", true},
      {"a*b", "a", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plx::wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}
