/*
 * Constant tables describe the menu, accelerators, About box and strings, each entry keyed by an
 * id from resource.h. RegisterPlexidoscopeResources joins them with the icons in one table and
 * hands that to PlxRegisterResources.
 */
#include "resource.h"
#include "win32/windows.h"

// The icons' PNG bytes, generated at build time from icons/*.png.
extern const unsigned char g_icon32Png[];
extern const size_t g_icon32PngSize;
extern const unsigned char g_icon16Png[];
extern const size_t g_icon16PngSize;

namespace {

// The menu tree laid flat: the items after an MF_POPUP belong to it up to the one with MF_END. On
// a popup itself MF_END closes the menu bar, so the last popup and its single item both carry it.
const PlxMenuTemplateItem kMenuItems[] = {
    {MF_POPUP, 0, "ファイル(&F)"},
    {MF_STRING | MF_END, CMD_EXIT, "アプリケーションの終了(&X)"},
    {MF_POPUP, 0, "(編集&E)"},
    {MF_STRING | MF_GRAYED | MF_CHECKED, CMD_PAUSE, "[F3] 一時停止(&P)"},
    {MF_STRING, CMD_RECREATE, "[F4] 再作成(&N)"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, CMD_LOAD_DEPTH, "遠近画像読み込み(&L)"},
    {MF_POPUP | MF_END, 0, "ヘルプ(&H)"},
    {MF_STRING | MF_END, CMD_ABOUT, "バージョン情報(&A)..."},
};
const PlxMenuResource kMenus[] = {
    {IDC_PLEXIDOSCOPE, kMenuItems, (int)(sizeof kMenuItems / sizeof kMenuItems[0])},
};

// Character codes with Alt, not virtual keys: "?" and "/" wherever they sit on the keyboard.
const ACCEL kAccelEntries[] = {
    {FALT, '?', CMD_ABOUT},
    {FALT, '/', CMD_ABOUT},
};
const PlxAccelResource kAccelerators[] = {
    {IDC_PLEXIDOSCOPE, kAccelEntries, (int)(sizeof kAccelEntries / sizeof kAccelEntries[0])},
};

// Places are in dialog units: the button ends at 113 + 50 = 163 and 41 + 14 = 55, 7 short of the
// 170 x 62 box each way.
const PlxDialogItem kAboutItems[] = {
    {"STATIC", "Plexidoscope, Version 1.0", IDC_STATIC, SS_LEFT | SS_NOPREFIX, 42, 14, 114, 8},
    {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_GROUP, 113, 41, 50, 14},
};
const PlxDialogResource kDialogs[] = {
    {IDD_ABOUTBOX, DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
     "バージョン情報 Plexidoscope", "MS UI Gothic", 9, 22, 17, 170, 62, kAboutItems,
     (int)(sizeof kAboutItems / sizeof kAboutItems[0])},
};

const PlxStringResource kStrings[] = {
    {IDS_APP_TITLE,
     "遠近を明るさで表現した画像をランダムドットステレオグラムに変換するプログラム(試製0型)"},
    {IDC_PLEXIDOSCOPE, "PLEXIDOSCOPE"},
};

}  // namespace

void RegisterPlexidoscopeResources() {
  // Static, so that the pointer handed over stays valid after the return.
  static const PlxIconResource icons[] = {
      {IDI_PLEXIDOSCOPE, g_icon32Png, g_icon32PngSize},
      {IDI_SMALL, g_icon16Png, g_icon16PngSize},
  };
  static const PlxResourceTable table = {
      kMenus,        (int)(sizeof kMenus / sizeof kMenus[0]),
      kAccelerators, (int)(sizeof kAccelerators / sizeof kAccelerators[0]),
      kDialogs,      (int)(sizeof kDialogs / sizeof kDialogs[0]),
      kStrings,      (int)(sizeof kStrings / sizeof kStrings[0]),
      icons,         (int)(sizeof icons / sizeof icons[0]),
  };
  PlxRegisterResources(&table);
}
