// Keys, accelerators, menus, modal dialogs, the message box and cross-thread messages.
#include <QAbstractProxyModel>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <thread>

#include "test_resources.h"
#include "user/qt/qt_testing.h"
#include "user_fixture.h"

using namespace usertest;

namespace {

// Runs the main window's loop the way the program does until pred holds.
bool run_loop_until(HWND h, HACCEL acc, const std::function<bool()>& pred, int ms = 10000) {
  // The loop condition is tested before the clock, so a pred that already holds returns true
  // without taking a message, and one that comes true in the last drain of the queue still counts
  // as success.
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    MSG m;
    // The null window filter takes the messages of this thread's other windows as well, not just
    // those of h.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      // A non-zero result means that the key was used up as an accelerator. Translating and
      // dispatching it as well would hand the window the same key a second time. A message without
      // a window is tried on behalf of h.
      if (!TranslateAcceleratorA(m.hwnd ? m.hwnd : h, acc, &m)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
    }
    // The queue is empty here. The short sleep keeps the wait from spinning at full load while a
    // timer or another thread brings pred about.
    QThread::msleep(2);
  }
  return true;
}

// Copies the entries in order of arrival, so a result held in a local stays valid after rec.log is
// cleared.
std::vector<Recorded> commands(const Recorder& r) {
  std::vector<Recorded> v;
  for (auto& e : r.log)
    if (e.msg == WM_COMMAND) v.push_back(e);
  return v;
}

// Gives a test a visible window with a menu, a loaded accelerator table and an empty log. Keys are
// sent to client(), and what reaches the window procedure is read back from rec.
class InputTest : public UserTest {
 protected:
  HWND h = nullptr;
  HACCEL acc = nullptr;
  void SetUp() override {
    UserTest::SetUp();
    ASSERT_NE(register_class("main", MAKEINTRESOURCEA(kMenu)), 0);
    h = create("main", 640, 480);
    ASSERT_NE(h, nullptr);
    ShowWindow(h, SW_SHOW);
    UpdateWindow(h);
    acc = LoadAcceleratorsA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kAccel));
    ASSERT_NE(acc, nullptr);
    // Showing the window brings messages of its own. They are pumped out before the log is
    // cleared, so that a test counts just what its own input causes.
    pump_a_while(50);
    rec.log.clear();
  }
  void TearDown() override {
    // SetUp may stop at a failed assertion while h is still null, and a test may have destroyed
    // the window itself. IsWindow covers both.
    if (IsWindow(h)) DestroyWindow(h);
    UserTest::TearDown();
  }
  QWidget* client() { return plx::QtClientWidget(h); }
  // Searches the frame's whole widget tree, submenus included. The text must match exactly, with
  // its ampersand and shortcut prefix; the first match wins, and null means that there is none.
  QAction* action(const QString& text) {
    for (QAction* a : plx::QtFrameWidget(h)->findChildren<QAction*>())
      if (a->text() == text) return a;
    return nullptr;
  }
};

}  // namespace

TEST_F(InputTest, CharacterAcceleratorsWithAltFromTheClientArea) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* text;
    bool fires;
  };
  const Case cases[] = {
      {Qt::Key_Question, Qt::AltModifier | Qt::ShiftModifier, "?", true},
      {Qt::Key_Slash, Qt::AltModifier, "/", true},
      {Qt::Key_Slash, Qt::NoModifier, "/", false},  // a character entry with FALT needs Alt
      {Qt::Key_F3, Qt::NoModifier, "", false},
  };
  for (const Case& c : cases) {
    // A command left over from the case before would satisfy the wait at once, so the log starts
    // empty each time round.
    rec.log.clear();
    send_key(client(), c.key, c.mods, c.text);
    // A case that fires returns as soon as its command is logged, well before 10 seconds. One that
    // must stay silent costs the full 300 ms, because absence shows only by waiting.
    bool got = run_loop_until(
        h, acc, [&] { return !commands(rec).empty(); }, c.fires ? 10000 : 300);
    ASSERT_EQ(got, c.fires) << c.text;
    if (got) {
      Recorded cmd = commands(rec).front();
      // The low word of wParam is the command and the high word its source: 1 for an accelerator,
      // 0 for a menu item.
      EXPECT_EQ(LOWORD(cmd.wp), kCmdAbout);
      EXPECT_EQ(HIWORD(cmd.wp), 1);  // from an accelerator
    }
  }
}

TEST_F(InputTest, KeyMessagesCarryVirtualKeysAndTypedCharacters) {
  // The pairs in want are message and wParam. Key messages carry the virtual key and character
  // messages the typed character, which is why Alt+X expects 'X' (0x58) going down and up but 'x'
  // (0x78) in between.
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* text;
    std::vector<std::pair<UINT, WPARAM>> want;
  };
  const Case cases[] = {
      {Qt::Key_A, Qt::ShiftModifier, "A", {{WM_KEYDOWN, 'A'}, {WM_CHAR, 'A'}, {WM_KEYUP, 'A'}}},
      {Qt::Key_F4, Qt::NoModifier, "", {{WM_KEYDOWN, VK_F4}, {WM_KEYUP, VK_F4}}},
      {Qt::Key_X,
       Qt::AltModifier,
       "x",
       {{WM_SYSKEYDOWN, 'X'}, {WM_SYSCHAR, 'x'}, {WM_SYSKEYUP, 'X'}}},
      {Qt::Key_Question,
       Qt::AltModifier | Qt::ShiftModifier,
       "?",
       {{WM_SYSKEYDOWN, VK_OEM_2}, {WM_SYSCHAR, '?'}, {WM_SYSKEYUP, VK_OEM_2}}},
  };
  for (const Case& c : cases) {
    rec.log.clear();
    send_key(client(), c.key, c.mods, c.text);
    std::vector<std::pair<UINT, WPARAM>> seen;
    // Rebuilds seen from the whole log on each poll. The range from WM_KEYDOWN (0x100) to
    // WM_SYSCHAR (0x106) covers plain and system key messages and leaves out paints and the like.
    // Surplus messages end the wait too and then fail the comparison.
    auto collect = [&] {
      seen.clear();
      for (auto& e : rec.log)
        if (e.msg >= WM_KEYDOWN && e.msg <= WM_SYSCHAR) seen.push_back({e.msg, e.wp});
      return seen.size() >= c.want.size();
    };
    // No accelerator table is passed to this wait, unlike run_loop_until, so the keys are looked
    // for as key messages and not as commands.
    ASSERT_TRUE(pump_until(collect)) << c.text;
    // TranslateMessage posts the character behind what is already queued (the key-up may be
    // there), as on Windows: compare as sets, with the key-down first.
    std::vector<std::pair<UINT, WPARAM>> sortedSeen = seen, sortedWant = c.want;
    // Sorting goes by message number first. For Alt+X, WM_SYSKEYUP (0x105) lands before WM_SYSCHAR
    // (0x106) in both lists, whichever of the two arrived first.
    std::sort(sortedSeen.begin(), sortedSeen.end());
    std::sort(sortedWant.begin(), sortedWant.end());
    EXPECT_EQ(sortedSeen, sortedWant) << c.text;
    // The sorted comparison loses the order, so the unsorted lists are used here. front() is valid
    // because the want lists have entries and the wait lasted until seen was at least as long.
    EXPECT_EQ(seen.front(), c.want.front()) << c.text;
  }
}

TEST_F(InputTest, VirtualKeyAcceleratorMatchesModifiers) {
  // Both keys are sent before the loop runs. If the plain N fired as well, two commands would be
  // logged and the size check below would fail.
  send_key(client(), Qt::Key_N, Qt::NoModifier, "n");  // no Ctrl: no command
  // Ctrl with a letter types the control character numbered by its place in the alphabet: N is the
  // 14th letter, hence 0x0E.
  send_key(client(), Qt::Key_N, Qt::ControlModifier, "\x0e");
  ASSERT_TRUE(run_loop_until(h, acc, [&] { return !commands(rec).empty(); }));
  // The wait ends at the first command. Pumping a little longer gives an unwanted second one the
  // time to show up in the count.
  pump_a_while(30);
  auto cmds = commands(rec);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(LOWORD(cmds[0].wp), kCmdNew);
  EXPECT_EQ(HIWORD(cmds[0].wp), 1);
}

// A virtual-key entry fires with exactly its modifiers: one more (or one fewer) Shift, Ctrl
// or Alt is another key.
TEST_F(InputTest, VirtualKeyAcceleratorNeedsExactlyItsModifiers) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* text;
    UINT fires;  // the command, 0 for none
  };
  // The N rows add or swap modifiers around an entry that wants Ctrl. The F6 rows start from one
  // that wants Shift, so there the bare key must stay silent too.
  const Case cases[] = {
      {Qt::Key_N, Qt::ControlModifier, "\x0e", kCmdNew},
      {Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, "\x0e", 0},
      {Qt::Key_N, Qt::ControlModifier | Qt::AltModifier, "", 0},
      {Qt::Key_N, Qt::ShiftModifier, "N", 0},
      {Qt::Key_F6, Qt::ShiftModifier, "", kCmdLoad},
      {Qt::Key_F6, Qt::NoModifier, "", 0},
      {Qt::Key_F6, Qt::ShiftModifier | Qt::ControlModifier, "", 0},
  };
  for (const Case& c : cases) {
    rec.log.clear();
    send_key(client(), c.key, c.mods, c.text);
    const bool got = run_loop_until(
        h, acc, [&] { return !commands(rec).empty(); }, c.fires ? 10000 : 300);
    ASSERT_EQ(got, c.fires != 0) << c.key << " mods " << c.mods;
    if (got) {
      EXPECT_EQ(LOWORD(commands(rec).front().wp), c.fires) << c.key << " mods " << c.mods;
      EXPECT_EQ(HIWORD(commands(rec).front().wp), 1);
    }
  }
}

TEST_F(InputTest, GrayedItemCannotBeChosenByMenuOrAccelerator) {
  HMENU menu = GetMenu(h);
  ASSERT_NE(menu, nullptr);
  // Equality, not a bit test: the item must start out both grayed and checked, with no other flag
  // in its state.
  EXPECT_EQ(GetMenuState(menu, kCmdGrayed, MF_BYCOMMAND), UINT(MF_GRAYED | MF_CHECKED));
  QAction* grayed = action(QString::fromUtf8("[F3] 一時停止(&P)"));
  QAction* recreate = action(QString::fromUtf8("[F4] 再作成(&N)"));
  ASSERT_TRUE(grayed && recreate);
  EXPECT_FALSE(grayed->isEnabled());
  EXPECT_TRUE(grayed->isChecked());
  // Qt ignores trigger() on a disabled action, so the menu path must send nothing. The key sent
  // next tries the same command by the accelerator path.
  grayed->trigger();
  send_key(client(), Qt::Key_F5, Qt::NoModifier, "");  // accelerator bound to the grayed command
  // Through the program's loop, which translates accelerators: still no command.
  EXPECT_FALSE(run_loop_until(h, acc, [&] { return !commands(rec).empty(); }, 300));
  // A disabled window takes no commands from its menu or its keys.
  EXPECT_FALSE(EnableWindow(h, FALSE));
  // The menu choice and the key are both pumped through while the window is still disabled.
  // Enabling it earlier could let one of them through late and spoil the count.
  recreate->trigger();
  send_key(client(), Qt::Key_N, Qt::ControlModifier, "\x0e");
  pump_a_while(50);
  EXPECT_TRUE(EnableWindow(h, TRUE));
  recreate->trigger();
  ASSERT_TRUE(run_loop_until(h, acc, [&] { return !commands(rec).empty(); }));
  pump_a_while(50);
  // The log has not been cleared since SetUp, so a size of 1 speaks for the whole sequence: the
  // grayed tries and the tries on the disabled window added nothing. The high word of 0 tells the
  // menu choice from the Ctrl+N, which has the same command.
  auto cmds = commands(rec);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(LOWORD(cmds[0].wp), kCmdNew);
  EXPECT_EQ(HIWORD(cmds[0].wp), 0);  // from the menu

  // Enabling it makes it choosable; the calls report the previous state.
  EXPECT_EQ(EnableMenuItem(menu, kCmdGrayed, MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(CheckMenuItem(menu, kCmdGrayed, MF_UNCHECKED), DWORD(MF_CHECKED));
  // No item has this id, and -1 is how the call reports that, as against a previous state.
  EXPECT_EQ(EnableMenuItem(menu, 9999, MF_GRAYED), -1);
  // Looked up afresh, so the test does not rest on the action object surviving the change of the
  // menu's state.
  grayed = action(QString::fromUtf8("[F3] 一時停止(&P)"));
  ASSERT_TRUE(grayed);
  EXPECT_TRUE(grayed->isEnabled());
  rec.log.clear();
  grayed->trigger();
  ASSERT_TRUE(run_loop_until(h, acc, [&] { return !commands(rec).empty(); }));
  EXPECT_EQ(LOWORD(commands(rec)[0].wp), kCmdGrayed);
  // And its accelerator sends it now.
  rec.log.clear();
  send_key(client(), Qt::Key_F5, Qt::NoModifier, "");
  ASSERT_TRUE(run_loop_until(h, acc, [&] { return !commands(rec).empty(); }));
  EXPECT_EQ(LOWORD(commands(rec)[0].wp), kCmdGrayed);
  EXPECT_EQ(HIWORD(commands(rec)[0].wp), 1);
}

TEST_F(InputTest, AltLetterOpensTheMenuWithThatMnemonic) {
  send_key(client(), Qt::Key_F, Qt::AltModifier, "f");
  QMenuBar* bar = plx::QtFrameWidget(h)->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  // activeAction() is null until a menu is opened, so it is tested before its text is read.
  ASSERT_TRUE(run_loop_until(h, acc, [&] {
    return bar->activeAction() && bar->activeAction()->text() == QString::fromUtf8("ファイル(&F)");
  }));
  // Opening a menu is not yet a choice; no command may have been sent.
  EXPECT_EQ(rec.count(WM_COMMAND), 0);
}

TEST_F(InputTest, PostFromAnotherThreadWakesGetMessage) {
  std::thread t([this] {
    // The delay gives the main thread time to block in GetMessageA, so the post has to wake it and
    // is not just found waiting in the queue.
    QThread::msleep(200);
    PostMessageA(h, WM_APP + 1, 7, 8);
  });
  MSG m;
  for (;;) {
    // GetMessageA returns 0 for WM_QUIT and -1 for an error; both fail the test here.
    ASSERT_GT(GetMessageA(&m, nullptr, 0, 0), 0);
    // Leaves before dispatching, so that m still holds the posted message for the checks below.
    if (m.message == WM_APP + 1) break;
    DispatchMessageA(&m);
  }
  t.join();
  EXPECT_EQ(m.hwnd, h);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(m.lParam, 8);
}

TEST_F(InputTest, CrossThreadSendRunsOnTheOwnerThread) {
  DWORD ownerThread = GetCurrentThreadId();
  std::atomic<DWORD> ranOn{0};
  // Returning true marks the message as handled with the result in *r; other messages get false
  // and go on as usual. With wp = 21 the sender must get 42 back.
  rec.hook = [&](HWND, UINT m, WPARAM wp, LPARAM, LRESULT* r) {
    if (m != WM_APP + 2) return false;
    ranOn = GetCurrentThreadId();
    *r = static_cast<LRESULT>(wp * 2);
    return true;
  };
  std::atomic<LRESULT> result{0};
  std::atomic<bool> done{false};
  std::thread t([&] {
    result = SendMessageA(h, WM_APP + 2, 21, 0);
    // Set after result, so once the main thread sees done the value is there to be read.
    done = true;
  });
  // The sending thread is blocked until this thread has run the window procedure. Joining it
  // before pumping would leave each thread waiting for the other.
  ASSERT_TRUE(pump_until([&] { return done.load(); }));
  t.join();
  EXPECT_EQ(result.load(), 42);
  EXPECT_EQ(ranOn.load(), ownerThread);
}

namespace {

// What about_proc saw while a dialog was up. ownerEnabledInside starts true and gotInit false, the
// failing values, so a WM_INITDIALOG that does not come is noticed.
struct DialogRun {
  HWND owner = nullptr;
  bool ownerEnabledInside = true;
  bool gotInit = false;
  int postedSeen = 0;
  std::vector<WORD> commands;
};
// about_proc is a plain function and cannot capture, so it finds its run here. The pointer must be
// set before DialogBoxParamA and the run must outlive that call; the tests reset it afterwards.
DialogRun* g_run = nullptr;

INT_PTR CALLBACK about_proc(HWND d, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_INITDIALOG) {
    // lp is the last argument of DialogBoxParamA. One test passes 1234 and checks this; the layout
    // test passes 0 and does not look at it.
    g_run->gotInit = lp == 1234;
    // The owner must already be disabled by the time the dialog is initialised, before the user
    // can reach either window.
    g_run->ownerEnabledInside = IsWindowEnabled(g_run->owner);
    return TRUE;
  }
  if (m == WM_COMMAND) {
    g_run->commands.push_back(LOWORD(wp));
    if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL || LOWORD(wp) == 7) {
      // The second argument becomes the return value of DialogBoxParamA. That is how a case gets
      // back IDOK, IDCANCEL or 7.
      EndDialog(d, LOWORD(wp));
      return TRUE;
    }
  }
  return FALSE;
}

QDialog* modal_dialog() {
  return qobject_cast<QDialog*>(QApplication::activeModalWidget());
}

}  // namespace

TEST_F(InputTest, ModalDialogEndsByEscReturnAndButton) {
  struct Case {
    const char* name;
    std::function<void(QDialog*)> act;
    INT_PTR result;
  };
  const Case cases[] = {
      {"esc", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, IDCANCEL},
      {"return", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, IDOK},
      {"button",
       [](QDialog* d) {
         // The dialog's buttons carry their control id in decimal as object name, so "7" is the
         // button that sends command 7.
         QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("7")), Qt::LeftButton);
       },
       7},
      {"close box", [](QDialog* d) { d->close(); }, IDCANCEL},
  };
  for (const Case& c : cases) {
    DialogRun run;
    run.owner = h;
    g_run = &run;
    rec.log.clear();
    PostMessageA(h, WM_APP + 3, 0, 0);  // must be dispatched while the dialog runs
    bool acted = false;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      QDialog* d = modal_dialog();
      // The timer keeps ticking while DialogBoxParamA blocks. Input waits until the dialog is up
      // and the posted message has been logged, which proves that the dialog's loop serves the
      // owner too; acted keeps a later tick from sending the input twice.
      if (!d || acted || rec.count(WM_APP + 3) == 0) return;
      acted = true;
      c.act(d);
    });
    timer.start();
    INT_PTR r = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kDialog), h, about_proc, 1234);
    timer.stop();
    EXPECT_EQ(r, c.result) << c.name;
    EXPECT_TRUE(run.gotInit) << c.name;
    EXPECT_FALSE(run.ownerEnabledInside) << c.name;
    EXPECT_TRUE(IsWindowEnabled(h)) << c.name;
    EXPECT_EQ(rec.count(WM_APP + 3), 1) << c.name;
    EXPECT_EQ(modal_dialog(), nullptr) << c.name;
  }
  g_run = nullptr;
}

TEST_F(InputTest, DialogLayoutUsesFontBaseUnits) {
  DialogRun run;
  run.owner = h;
  g_run = &run;
  QSize size, okSize;
  QString caption, label, family;
  QTimer timer;
  timer.setInterval(20);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QDialog* d = modal_dialog();
    // The caption doubles as the done flag: the first tick that finds the dialog reads its
    // properties and closes it, and later ticks return here.
    if (!d || !caption.isEmpty()) return;
    size = d->size();
    caption = d->windowTitle();
    okSize = d->findChild<QPushButton*>(QStringLiteral("1"))->size();
    label = d->findChild<QLabel*>()->text();
    family = d->font().family();
    QTest::keyClick(d, Qt::Key_Escape);
  });
  timer.start();
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kDialog), h, about_proc, 0), IDCANCEL);
  g_run = nullptr;
  EXPECT_EQ(caption, QString::fromUtf8("バージョン情報 Plexidoscope"));
  // "MS UI Gothic" is not installed: fontconfig gives a face that writes Japanese.
  EXPECT_NE(family, QStringLiteral("MS UI Gothic"));
  EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese))
      << family.toStdString();
  EXPECT_EQ(label, QStringLiteral("Plexidoscope, Version 1.0"));
  // 170 x 62 units; the button 50 x 14: both scale by the same base units.
  ASSERT_GT(size.width(), 0);
  // Dialog and button must give the same pixels per unit. At 2 pixels per unit, for example, a
  // dialog 340 wide goes with a button 100 wide, as 340 * 50 / 170 = 100. The tolerance of 2
  // absorbs rounding.
  EXPECT_NEAR(size.width() * 50.0 / 170.0, okSize.width(), 2.0);
  EXPECT_NEAR(size.height() * 14.0 / 62.0, okSize.height(), 2.0);
  EXPECT_GT(size.width(), 170);  // a base unit is more than one pixel per 4 units
}

TEST_F(InputTest, MissingDialogTemplateFails) {
  // The call must fail before about_proc runs, since g_run is null here and the procedure would
  // write through it.
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(999), h, about_proc, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST_F(InputTest, MessageBoxShowsTextAndReturnsIdokWhileDrawingGoesOn) {
  QString text, title;
  bool ownerDisabled = false;
  HDC dc = GetDC(h);
  int repaintsBefore = plx::QtRepaintCount(h);
  std::atomic<bool> stop{false};
  std::thread drawer;
  QTimer timer;
  timer.setInterval(20);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    // An empty text marks the first tick with the box up: the texts are read and the drawer
    // started once. Later ticks skip this and go on to the repaint count.
    if (text.isEmpty()) {
      text = box->text();
      title = box->windowTitle();
      ownerDisabled = !IsWindowEnabled(h);
      // Another thread draws while the box is up, as the draw thread does.
      drawer = std::thread([&] {
        for (int i = 0; !stop; ++i) {
          RECT r{0, 0, 100, 100};
          // The colour changes from one fill to the next, also where i & 0xFF wraps from 255 to 0,
          // so each fill really alters the picture and gives a reason to repaint.
          HBRUSH b = CreateSolidBrush(RGB(i & 0xFF, 0, 0));
          FillRect(dc, &r, b);
          DeleteObject(b);
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      });
      return;
    }
    // The window keeps being repainted under the modal box.
    if (plx::QtRepaintCount(h) < repaintsBefore + 3) return;
    // Stopped before the key is sent, so that no further tick can press Return again while the box
    // is closing.
    timer.stop();
    QTest::keyClick(box, Qt::Key_Return);
  });
  timer.start();
  int r = MessageBoxA(h, "距離画像の読み込みに失敗しました。", "距離画像読み込み", MB_OK);
  // The order matters: the drawer uses dc until it has seen stop and been joined, so the DC is
  // released after that. If the box did not come up, no thread was started, and joinable() avoids
  // joining it.
  stop = true;
  if (drawer.joinable()) drawer.join();
  ReleaseDC(h, dc);
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(text, QString::fromUtf8("距離画像の読み込みに失敗しました。"));
  EXPECT_EQ(title, QString::fromUtf8("距離画像読み込み"));
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(IsWindowEnabled(h));
  EXPECT_GE(plx::QtRepaintCount(h), repaintsBefore + 3);
}

namespace {

// Runs GetOpenFileNameA with the program's filters over a folder of files; `act` drives the
// dialog once it is up and has listed the folder.
struct FileDialogRun {
  QStringList filterNames;
  // The sorted names from the latest poll. open_file also compares the next poll with them to tell
  // when the listing has settled.
  QStringList listed;
  QString openText;
  BOOL result = FALSE;
  DWORD error = 0;
};

// Types a file name into the dialog and presses its Open button.
void choose(QFileDialog* fd, const QString& name) {
  auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(edit, nullptr);
  edit->setText(name);
  // accept() is protected in QFileDialog, so it is called by name through the meta-object.
  QMetaObject::invokeMethod(fd, "accept");
}

// Starts a timer and then blocks in GetOpenFileNameA, so the polling below runs inside the
// dialog's own loop. act has to end the dialog, by choose() or reject(), or the call does not
// return.
FileDialogRun open_file(HWND owner, const QString& dir, char* buf, DWORD size, DWORD index,
                        const std::function<void(QFileDialog*)>& act) {
  // Pairs of description and pattern, each ended by a null. The literal's own final null follows
  // the last written one and forms the empty string that closes the list.
  static const char kFilter[] =
      "画像ファイル(*.bmp;*.jpg;*.gif;*.png)\0*.bmp;*.jpg;*.gif;*.png\0"
      "全てのファイル(*.*)\0*.*\0";
  // Keeps the UTF-8 bytes behind lpstrInitialDir alive until the call is over.
  QByteArray d = dir.toUtf8();
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = kFilter;
  ofn.nFilterIndex = index;
  ofn.lpstrFile = buf;
  ofn.nMaxFile = size;
  ofn.lpstrInitialDir = d.constData();
  ofn.Flags = OFN_FILEMUSTEXIST;
  FileDialogRun run;
  bool acted = false;
  int stable = 0;
  QTimer timer;
  timer.setInterval(20);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!fd || acted) return;
    // The folder is listed in the background: act once the listing has held still a while.
    auto* proxy = fd->proxyModel();
    auto* fs = static_cast<QFileSystemModel*>(proxy->sourceModel());
    // The filter shows in the proxy's rows, not in the file system model beneath it, so the
    // folder's index is mapped to the proxy before the rows are counted.
    QModelIndex root = proxy->mapFromSource(fs->index(dir));
    QStringList now;
    for (int r = 0; r < proxy->rowCount(root); ++r)
      now << proxy->index(r, 0, root).data().toString();
    now.sort();
    // The first listing sets the count to 0 and each equal poll adds one, so 10 is reached after
    // about 200 ms without change. An empty listing resets the count, as it may just mean that
    // loading has not begun.
    stable = (!now.isEmpty() && now == run.listed) ? stable + 1 : 0;
    run.listed = now;
    if (stable < 10) return;
    run.filterNames = fd->nameFilters();
    // Qt's own texts come in Japanese whatever the system's language.
    if (auto* box = fd->findChild<QDialogButtonBox*>())
      if (QPushButton* open = box->button(QDialogButtonBox::Open)) run.openText = open->text();
    acted = true;
    act(fd);
  });
  timer.start();
  run.result = GetOpenFileNameA(&ofn);
  // Reports on the latest common dialog call, so it is read before another one can replace the
  // value.
  run.error = CommDlgExtendedError();
  return run;
}

}  // namespace

TEST_F(InputTest, OpenFileDialogFiltersAsWindowsAndFillsTheBuffer) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  // The names cover an upper-case extension, one outside the image filter, a name without a dot
  // and one that is not ASCII. The files stay empty, since the dialog goes by name.
  for (const char* n : {"a.PNG", "b.txt", "c.bmp", "README", "画像.jpg"}) {
    QFile f(tmp.filePath(QString::fromUtf8(n)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  QString dir = tmp.path();
  char buf[MAX_PATH] = "";

  // The image filter (the first) lists images whatever the case of their extension.
  FileDialogRun r = open_file(h, dir, buf, sizeof buf, 1,
                              [&](QFileDialog* fd) { choose(fd, QString::fromUtf8("画像.jpg")); });
  EXPECT_EQ(r.filterNames, (QStringList{QString::fromUtf8("画像ファイル(*.bmp;*.jpg;*.gif;*.png)"),
                                        QString::fromUtf8("全てのファイル(*.*)")}));
  EXPECT_EQ(r.listed, (QStringList{"a.PNG", "c.bmp", QString::fromUtf8("画像.jpg")}));
  EXPECT_NE(r.openText, QStringLiteral("&Open"));
  // Kana and kanji lie above 0x3000, so a single such character shows that the button is not
  // labelled in Latin letters.
  EXPECT_TRUE(std::any_of(r.openText.begin(), r.openText.end(), [](QChar c) {
    return c.unicode() >= 0x3000;
  })) << r.openText.toStdString();
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.error, 0u);
  EXPECT_EQ(QString::fromUtf8(buf), dir + QString::fromUtf8("/画像.jpg"));
  EXPECT_TRUE(IsWindowEnabled(h));

  // "*.*" is every file, names without a dot included.
  r = open_file(h, dir, buf, sizeof buf, 2, [](QFileDialog* fd) { fd->reject(); });
  EXPECT_EQ(r.listed,
            (QStringList{"README", "a.PNG", "b.txt", "c.bmp", QString::fromUtf8("画像.jpg")}));
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.error, 0u);  // a cancel is no error

  // A path that does not fit fails and says how much room it needs.
  char small[8] = "";
  r = open_file(h, dir, small, sizeof small, 1,
                [&](QFileDialog* fd) { choose(fd, QStringLiteral("c.bmp")); });
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.error, static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  // On this failure the first two bytes of the buffer hold the needed size as a WORD, not text. It
  // counts bytes with the null: a folder path of 10 bytes would give 10 + 6 + 1 = 17.
  WORD need;
  memcpy(&need, small, 2);
  EXPECT_EQ(need, (dir + "/c.bmp").toUtf8().size() + 1);
}
