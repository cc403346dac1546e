// A small program for the end-to-end test: a window with a Japanese title and menu whose
// client area a second thread paints (top half red, bottom half blue); it reports commands on
// standard output and ends when its window is destroyed.
#include <cstdio>
#include <thread>

#include "win32/windows.h"

namespace {

const char kTitle[] = "遠近を明るさで表現した画像 テスト";

const PlxMenuTemplateItem kMenuItems[] = {
    {MF_POPUP, 0, "ファイル(&F)"},
    {MF_STRING | MF_END, 105, "アプリケーションの終了(&X)"},
    {MF_POPUP | MF_END, 0, "ヘルプ(&H)"},
    {MF_STRING | MF_END, 104, "バージョン情報(&A)..."},
};
const PlxMenuResource kMenus[] = {{109, kMenuItems, 4}};
const ACCEL kAccelEntries[] = {{FALT, '?', 104}, {FALT, '/', 104}};
const PlxAccelResource kAccels[] = {{109, kAccelEntries, 2}};
const PlxResourceTable kTable = {kMenus, 1, kAccels, 1, nullptr, 0, nullptr, 0, nullptr, 0};
const bool kRegistered = (PlxRegisterResources(&kTable), true);

std::thread g_painter;

void paint_halves(HDC dc, int w, int h) {
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT top{0, 0, w, h / 2}, bottom{0, h / 2, w, h};
  FillRect(dc, &top, red);
  FillRect(dc, &bottom, blue);
  DeleteObject(red);
  DeleteObject(blue);
}

LRESULT CALLBACK proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_COMMAND:
      printf("command %d %d\n", LOWORD(wp), HIWORD(wp));
      fflush(stdout);
      if (LOWORD(wp) == 105) DestroyWindow(h);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(h, &ps);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(h, m, wp, lp);
}

}  // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int show) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  wc.lpszMenuName = MAKEINTRESOURCEA(109);
  wc.lpszClassName = "E2E";
  if (!RegisterClassExA(&wc)) return 2;
  HWND h = CreateWindowExA(0, "E2E", kTitle, WS_OVERLAPPEDWINDOW, 100, 80, 480, 360, nullptr,
                           nullptr, inst, nullptr);
  if (!h) return 3;
  ShowWindow(h, show);
  UpdateWindow(h);  // the first paint erases with the class background
  RECT c;
  GetClientRect(h, &c);
  HDC dc = GetDC(h);
  // Drawn from another thread, as the program's draw thread does.
  g_painter = std::thread([dc, c] { paint_halves(dc, c.right, c.bottom); });
  g_painter.join();
  printf("client %d %d\n", static_cast<int>(c.right), static_cast<int>(c.bottom));
  HACCEL acc = LoadAcceleratorsA(inst, MAKEINTRESOURCEA(109));
  printf("ready\n");
  fflush(stdout);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    if (!TranslateAcceleratorA(msg.hwnd, acc, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return static_cast<int>(msg.wParam);  // the window's DC went with the window
}
