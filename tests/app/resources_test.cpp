/*
 * Checks that the strings, menu, icons and accelerators can be loaded by identifier through the
 * Win32 calls once the suite has registered them, and that the window class registers.
 * Registration runs once, before the first test, and the tests look everything up through the same
 * module handle.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "MainWindow.h"
#include "resource.h"
#include "win32/windows.h"

namespace {

class AppResources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterPlexidoscopeResources(); }
  HINSTANCE inst_ = GetModuleHandleA(nullptr);
};

TEST_F(AppResources, TitleAndClassNameComeOutWhole) {
  const std::string title =
      "遠近を明るさで表現した画像をランダムドットステレオグラムに変換するプログラム(試製0型)";
  // Counts bytes, not characters: 41 three-byte UTF-8 characters plus three ASCII ones give 126,
  // and LoadStringA's result leaves out the terminating null.
  ASSERT_EQ(title.size(), 126u);
  EXPECT_EQ(LoadStringA(inst_, IDS_APP_TITLE, g_title, (int)sizeof g_title), 126);
  EXPECT_EQ(std::string(g_title), title);
  EXPECT_EQ(LoadStringA(inst_, IDC_PLEXIDOSCOPE, g_class_name, (int)sizeof g_class_name), 12);
  EXPECT_STREQ(g_class_name, "PLEXIDOSCOPE");
}

TEST_F(AppResources, MenuHoldsTheCommandsInOrderWithTheirStates) {
  HMENU menu = LoadMenuA(inst_, MAKEINTRESOURCEA(IDC_PLEXIDOSCOPE));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(GetMenuItemCount(menu), 3);
  struct Level {
    int popup;
    std::initializer_list<int> ids;  // 0 for the separator
  };
  const Level levels[] = {
      {0, {CMD_EXIT}}, {1, {CMD_PAUSE, CMD_RECREATE, 0, CMD_LOAD_DEPTH}}, {2, {CMD_ABOUT}}};
  for (const Level& level : levels) {
    HMENU sub = GetSubMenu(menu, level.popup);
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(GetMenuItemCount(sub), (int)level.ids.size());
    int pos = 0;
    // GetMenuItemID gives 0 for a separator, so the 0 in the list also pins its position.
    for (int id : level.ids) EXPECT_EQ(GetMenuItemID(sub, pos++), (UINT)id);
  }
  // MF_BYCOMMAND searches the submenus too, so the top-level handle is enough.
  const UINT pause = GetMenuState(menu, CMD_PAUSE, MF_BYCOMMAND);
  EXPECT_TRUE(pause & MF_GRAYED);
  EXPECT_TRUE(pause & MF_CHECKED);
  for (UINT id : {CMD_EXIT, CMD_RECREATE, CMD_LOAD_DEPTH, CMD_ABOUT}) {
    EXPECT_EQ(GetMenuState(menu, id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED | MF_CHECKED), 0u)
        << id;
  }
  DestroyMenu(menu);
}

TEST_F(AppResources, IconsAcceleratorsAndTheClassLoad) {
  EXPECT_NE(LoadIconA(inst_, MAKEINTRESOURCEA(IDI_PLEXIDOSCOPE)), nullptr);
  EXPECT_NE(LoadIconA(inst_, MAKEINTRESOURCEA(IDI_SMALL)), nullptr);
  EXPECT_NE(LoadAcceleratorsA(inst_, MAKEINTRESOURCEA(IDC_PLEXIDOSCOPE)), nullptr);
  // Filled here so that this test also works when run alone.
  LoadStringA(inst_, IDC_PLEXIDOSCOPE, g_class_name, (int)sizeof g_class_name);
  EXPECT_NE(RegisterMainClass(inst_), 0);
  // Frees the name, since registering an existing class again fails.
  UnregisterClassA(g_class_name, inst_);
}

}  // namespace
