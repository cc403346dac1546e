// Resource tables the windows-layer tests register.
#pragma once

#include "win32/windows.h"

namespace usertest {

// Builds the menu, accelerator, dialog and string tables that a test looks up by number, and
// registers them through one top-level table during static initialization. The menu items and the
// accelerators take their commands from the same ids, so a test can reach one command by either
// route. The tables hold pointers to each other, so they are kept in static storage.
enum : UINT {
  kMenu = 200,
  kAccel = 200,
  kDialog = 103,
  kCmdExit = 105,
  kCmdAbout = 104,
  kCmdGrayed = 300,
  kCmdNew = 106,
  kCmdLoad = 107,
};

// Depth first: a popup is followed by its own items, and MF_END closes the level it stands on.
// Entries 3 to 6, counted from 0, thus form the popup at position 1.
inline const PlxMenuTemplateItem kMenuItems[] = {
    {MF_POPUP, 0, "ファイル(&F)"},
    {MF_STRING | MF_END, kCmdExit, "アプリケーションの終了(&X)"},
    {MF_POPUP, 0, "(編集&E)"},
    {MF_STRING | MF_GRAYED | MF_CHECKED, kCmdGrayed, "[F3] 一時停止(&P)"},
    {MF_STRING, kCmdNew, "[F4] 再作成(&N)"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, kCmdLoad, "遠近画像読み込み(&L)"},
    {MF_POPUP | MF_END, 0, "ヘルプ(&H)"},
    {MF_STRING | MF_END, kCmdAbout, "バージョン情報(&A)..."},
};
// The 9 counts entries of both levels, not the three top-level popups.
inline const PlxMenuResource kMenus[] = {{kMenu, kMenuItems, 9}};

inline const ACCEL kAccelEntries[] = {
    {FALT, '?', kCmdAbout},
    {FALT, '/', kCmdAbout},
    {FVIRTKEY | FCONTROL, 'N', kCmdNew},
    {FVIRTKEY, VK_F5, kCmdGrayed},
    {FVIRTKEY | FSHIFT, VK_F6, kCmdLoad},
};
inline const PlxAccelResource kAccels[] = {{kAccel, kAccelEntries, 5}};

inline const PlxDialogItem kAboutItems[] = {
    {"STATIC", "Plexidoscope, Version 1.0", IDC_STATIC, SS_NOPREFIX, 42, 14, 114, 8},
    {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON, 113, 41, 50, 14},
    {"BUTTON", "Other", 7, BS_PUSHBUTTON, 10, 41, 50, 14},
};
inline const PlxDialogResource kDialogs[] = {{kDialog, DS_MODALFRAME | WS_CAPTION | WS_SYSMENU,
                                              "バージョン情報 Plexidoscope", "MS UI Gothic", 9, 0,
                                              0, 170, 62, kAboutItems, 3}};

inline const PlxStringResource kStrings[] = {
    {1, "PLEXIDOSCOPE"}, {2, "遠近を明るさ"},  // 6 characters of 3 bytes each
};

inline const PlxResourceTable kTable = {kMenus, 1,        kAccels, 1,       kDialogs,
                                        1,      kStrings, 2,       nullptr, 0};

inline bool registered = (PlxRegisterResources(&kTable), true);

}  // namespace usertest
