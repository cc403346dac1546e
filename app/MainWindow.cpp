/*
 * Connects the main window's messages to the one shared engine state. Creation copies the settings
 * into that state and starts the view, menu commands then ask for a new stereogram or load another
 * depth image, and destruction ends the view before posting the quit message. g_class_name must be
 * filled before RegisterMainClass runs.
 */
#include "MainWindow.h"

#include <new>

#include "CGPlexidoscope.h"
#include "ConfigMng.h"
#include "klog.h"
#include "kwinapi.h"
#include "resource.h"

HINSTANCE g_instance = nullptr;
char g_title[401] = "";
char g_class_name[401] = "";

namespace {

void LoadDepthCommand(HWND hWnd) {
  char file[MAX_PATH] = "";
  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = hWnd;
  // Label and pattern pairs, each ended by a NUL; the literal's own terminator adds the second NUL
  // that closes the list.
  ofn.lpstrFilter =
      "画像ファイル(*.bmp;*.jpg;*.gif;*.png)\0*.bmp;*.jpg;*.gif;*.png\0"
      "全てのファイル(*.*)\0*.*\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.Flags = OFN_FILEMUSTEXIST;
  if (!GetOpenFileNameA(&ofn)) return;

  g_logManager.Log(2, "load depth-file : %s", file);
  const bool loaded = g_stereogram.LoadDepthImage(hWnd, file);
  // A close request can be handled while the old view stops; the window is then gone.
  if (!IsWindow(hWnd)) return;
  if (!loaded) {
    MessageBoxA(hWnd, "距離画像の読み込みに失敗しました。", "距離画像読み込み", MB_OK);
    return;
  }
  SetClientSize(hWnd, g_stereogram.rcView.right - g_stereogram.rcView.left,
                g_stereogram.rcView.bottom - g_stereogram.rcView.top);
  InvalidateRect(hWnd, nullptr, FALSE);
}

// The view's start on creation. A surface that cannot be built refuses the window
// instead of ending the process.
bool StartMainView(HWND hWnd) {
  try {
    // Failure can arrive as a nonzero result or as an exception; both end up as false, which
    // WM_CREATE turns into -1.
    return g_stereogram.StartView(hWnd) == 0;
  } catch (const char* error) {
    g_logManager.Log(4, "StartView failed : %s", error);
  } catch (const std::bad_alloc&) {
    g_logManager.Log(4, "StartView failed : out of memory");
  }
  return false;
}

}  // namespace

ATOM RegisterMainClass(HINSTANCE hInstance) {
  WNDCLASSEXA wcex = {};
  wcex.cbSize = sizeof wcex;
  wcex.style = CS_HREDRAW | CS_VREDRAW;
  wcex.lpfnWndProc = MainWndProc;
  wcex.cbClsExtra = 0;
  wcex.cbWndExtra = 0;
  wcex.hInstance = hInstance;
  wcex.hIcon = LoadIconA(hInstance, MAKEINTRESOURCEA(IDI_PLEXIDOSCOPE));
  wcex.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // A system colour passed as a brush needs the added 1, so that colour index 0 is not taken for a
  // null brush.
  wcex.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  wcex.lpszMenuName = MAKEINTRESOURCEA(IDC_PLEXIDOSCOPE);
  wcex.lpszClassName = g_class_name;
  wcex.hIconSm = LoadIconA(hInstance, MAKEINTRESOURCEA(IDI_SMALL));
  return RegisterClassExA(&wcex);
}

LRESULT CALLBACK MainWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      g_stereogram.rcView.right = g_stereogram.rcView.left + g_config.view_width;
      g_stereogram.rcView.bottom = g_stereogram.rcView.top + g_config.view_height;
      g_stereogram.invert = g_config.invert_depth;
      return StartMainView(hWnd) ? 0 : -1;
    case WM_DESTROY:
      g_stereogram.EndView();
      PostQuitMessage(0);
      return 0;
    case WM_PAINT: {
      // The draw thread paints the client area; this only validates it.
      PAINTSTRUCT ps;
      // Without this pair the update region would stay invalid and WM_PAINT would keep coming
      // back.
      BeginPaint(hWnd, &ps);
      EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case CMD_ABOUT:
          DialogBoxParamA(g_instance, MAKEINTRESOURCEA(IDD_ABOUTBOX), hWnd, AboutDlgProc, 0);
          return 0;
        case CMD_EXIT:
          // Destroying the window sends WM_DESTROY, so this exit also ends the view and posts the
          // quit message.
          DestroyWindow(hWnd);
          return 0;
        case CMD_RECREATE:
          // Clearing the flag is the whole request; the draw thread finds it false and generates
          // again.
          g_stereogram.done = false;
          return 0;
        case CMD_LOAD_DEPTH:
          LoadDepthCommand(hWnd);
          return 0;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return DefWindowProcA(hWnd, message, wParam, lParam);
}

INT_PTR CALLBACK AboutDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // TRUE lets the system give the keyboard focus to the dialog's default control.
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(hDlg, LOWORD(wParam));
        return TRUE;
      }
      break;
    default:
      break;
  }
  // FALSE leaves the message to the dialog manager's default handling; calling DefWindowProcA here
  // would be wrong for a dialog procedure.
  return FALSE;
}
