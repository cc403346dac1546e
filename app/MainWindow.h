// The main window: its class, its procedure and the About box.
#pragma once

#include "CGPlexidoscope.h"

#include "win32/windows.h"

// The instance handle, stored by WinMain before the main window is created.
extern HINSTANCE g_instance;
// Window title (string 103) and class name (string 109): room for 100 UTF-8 characters
// of up to four bytes each.
extern char g_title[401];
extern char g_class_name[401];

// Registers the main window's class (name g_class_name, menu 109, icons 107/108).
// Returns the class atom, 0 on failure.
ATOM RegisterMainClass(HINSTANCE hInstance);

// The main window's procedure: creation starts the stereogram view (refused with -1 when
// it cannot start), destruction ends it and posts the quit message; the menu commands.
LRESULT CALLBACK MainWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// The About box's procedure: OK and Cancel (Esc, the close box) end it.
INT_PTR CALLBACK AboutDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);

// The program's one engine state; its surface and depth buffer live while the main window
// exists.
extern CGPlexidoscope g_stereogram;
