// The program's entry: brings the process up (error handler, log, GDI+, settings, window
// class, main window), runs the message loop and takes the process down again.
#include <cstdio>

#include "CGPlexidoscope.h"
#include "ConfigMng.h"
#include "MainWindow.h"
#include "kerror.h"
#include "klog.h"
#include "resource.h"
#include "win32/gdiplus.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd) {
  // What the resource compiler would have linked into the program file.
  RegisterPlexidoscopeResources();

  _invalid_parameter_handler oldHandler = _set_invalid_parameter_handler(InvalidParameterHandler);
  g_logManager.Log(2, "***** Application start.");

  ULONG_PTR gdiplusToken = 0;
  Gdiplus::GdiplusStartupInput gdiplusStartupInput;
  Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusStartupInput, nullptr);

  g_config.MakeIniPath();
  g_logManager.Log(2, "ini-file path=%s", g_config.ini_path);
  g_config.ReadSettings();

  LoadStringA(hInstance, IDS_APP_TITLE, g_title, (int)sizeof g_title);
  LoadStringA(hInstance, IDC_PLEXIDOSCOPE, g_class_name, (int)sizeof g_class_name);
  RegisterMainClass(hInstance);
  g_instance = hInstance;

  HWND hWnd = CreateWindowExA(0, g_class_name, g_title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                              g_config.view_width, g_config.view_height, nullptr, nullptr,
                              hInstance, nullptr);
  if (hWnd == nullptr) {
    // Without a window there is nothing to show: say why instead of ending silently.
    const DWORD error = GetLastError();
    std::fprintf(stderr, "plexidoscope: the main window cannot be created (error %u)\n",
                 (unsigned)error);
    g_logManager.Log(4, "CreateWindowEx failed(%u)", (unsigned)error);
    // A refused creation may leave a surface whose thread never started.
    g_stereogram.EndView();
    return 1;
  }
  ShowWindow(hWnd, nShowCmd);
  UpdateWindow(hWnd);

  HACCEL hAccelTable = LoadAcceleratorsA(hInstance, MAKEINTRESOURCEA(IDC_PLEXIDOSCOPE));
  MSG msg = {};
  // A failed get (-1) counts as a message, not as the end.
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    if (!TranslateAcceleratorA(msg.hwnd, hAccelTable, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }

  Gdiplus::GdiplusShutdown(gdiplusToken);
  g_logManager.Log(2, "***** Application end.");
  _set_invalid_parameter_handler(oldHandler);
  return (int)msg.wParam;
}
