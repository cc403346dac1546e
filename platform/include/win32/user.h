// USER32 and COMDLG32 subset: window classes, windows and their procedures, one message
// queue per thread, accelerators, menus, painting and device contexts of windows, modal
// dialogs from templates, message boxes, the open-file dialog, and string, icon and cursor
// resources (registered with PlxRegisterResources, win32/resources.h).
//
// Windows belong to the thread that created them; their messages are dispatched on that
// thread. Windows with a real toolkit window can only be made on the thread that runs the
// toolkit (the first thread that makes one, normally the program's main thread). Any other
// thread still has its own message queue (PostThreadMessageA, PeekMessageA), which works
// without a display.
//
// A window's outer rectangle is the toolkit's top-level window: the menu bar plus the client
// area. The window manager's frame lies outside it, so GetWindowRect, MoveWindow and
// GetClientRect agree with each other and sizing by the client area is exact.
#pragma once

#include "win32/resources.h"
#include "win32/types.h"
#if __has_include("win32/gdi.h")
#include "win32/gdi.h"
#endif

// ---- Procedures and messages -------------------------------------------------------
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagMSG {
  HWND hwnd;  // null for thread messages and WM_QUIT
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;  // GetTickCount() when the message was posted
  POINT pt;    // pointer position in screen coordinates when posted (0, 0 if unknown)
} MSG, *PMSG, *LPMSG;

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_SETCURSOR 0x0020
#define WM_GETMINMAXINFO 0x0024
#define WM_SETFONT 0x0030
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_USER 0x0400
#define WM_APP 0x8000

// WM_SIZE wParam
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// WM_SYSCOMMAND wParam (compare wParam & 0xFFF0)
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120

// ---- Window classes ----------------------------------------------------------------
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_NOCLOSE 0x0200

typedef struct tagWNDCLASSEXA {
  UINT cbSize;  // sizeof(WNDCLASSEXA); 48, its size on 32-bit Windows, is accepted too
  UINT style;   // CS_*
  WNDPROC lpfnWndProc;
  int cbClsExtra;  // accepted, zeroed; there is no call that reads class extra bytes
  int cbWndExtra;  // bytes per window readable with Get/SetWindowLongPtrA at 0, 8, ...
  HINSTANCE hInstance;
  HICON hIcon;           // LoadIconA result; null: the system's default icon
  HCURSOR hCursor;       // LoadCursorA result; null: the application sets it
  HBRUSH hbrBackground;  // a brush, or (HBRUSH)(COLOR_xxx + 1); null: no erase
  LPCSTR lpszMenuName;   // MAKEINTRESOURCE(id) or a name; null: no class menu
  LPCSTR lpszClassName;  // UTF-8, at most 256 bytes; compared without regard to ASCII case
  HICON hIconSm;         // null: taken from hIcon
} WNDCLASSEXA, *PWNDCLASSEXA, *LPWNDCLASSEXA;

// Registers a window class. Returns its atom (nonzero), or 0 with GetLastError:
// ERROR_INVALID_PARAMETER (null pointer, wrong cbSize, null procedure or name),
// ERROR_CLASS_ALREADY_EXISTS (the name is taken).
ATOM RegisterClassExA(const WNDCLASSEXA* lpwcx);
// Forgets a class. Fails with ERROR_CLASS_DOES_NOT_EXIST, or ERROR_CLASS_HAS_WINDOWS while
// windows of the class exist.
BOOL UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance);
#ifndef ERROR_CLASS_HAS_WINDOWS
#define ERROR_CLASS_HAS_WINDOWS 1412L
#endif

// ---- Windows -----------------------------------------------------------------------
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_APPWINDOW 0x00040000L

#define CW_USEDEFAULT ((int)0x80000000)

typedef struct tagCREATESTRUCTA {
  LPVOID lpCreateParams;  // CreateWindowExA's lpParam
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;  // outer height
  int cx;  // outer width
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;

// Creates a top-level window of a registered class (WS_CHILD is not supported: null with
// ERROR_INVALID_PARAMETER). x/y/nWidth/nHeight are the outer rectangle (menu bar plus client
// area) in screen pixels; CW_USEDEFAULT as documented (a default position centres the
// window on the screen). hMenu null: the class menu. Sends WM_NCCREATE, WM_NCCALCSIZE,
// WM_CREATE, WM_SIZE and WM_MOVE before it returns; the client rectangle is already final
// inside WM_CREATE. Returns null with GetLastError:
// ERROR_CANNOT_FIND_WND_CLASS, ERROR_INVALID_PARAMETER, ERROR_NOT_SUPPORTED (no display
// can be opened, a message on standard error says why, or the calling thread is not the one
// that runs the toolkit), ERROR_RESOURCE_NAME_NOT_FOUND (the class menu does not exist), or
// 0 when WM_NCCREATE returned FALSE or WM_CREATE returned -1 (the window is then destroyed,
// with WM_DESTROY and WM_NCDESTROY).
HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X,
                     int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                     HINSTANCE hInstance, LPVOID lpParam);
#define CreateWindowA(cls, name, style, x, y, w, h, parent, menu, inst, param) \
  CreateWindowExA(0, cls, name, style, x, y, w, h, parent, menu, inst, param)

// Destroys a window of the calling thread: hides it, sends WM_DESTROY then WM_NCDESTROY,
// destroys its menu and the windows it owns, drops its posted messages; the handle is
// invalid afterwards. ERROR_INVALID_WINDOW_HANDLE, ERROR_ACCESS_DENIED (other thread).
BOOL DestroyWindow(HWND hWnd);
// Nonzero while hWnd names a live window (any thread's).
BOOL IsWindow(HWND hWnd);
BOOL IsWindowVisible(HWND hWnd);
BOOL IsWindowEnabled(HWND hWnd);
// Enables or disables input to the window; returns nonzero when it was disabled before.
BOOL EnableWindow(HWND hWnd, BOOL bEnable);

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// Returns nonzero if the window was visible before, 0 if it was hidden (not an error).
// Showing makes the window active, erases it (WM_ERASEBKGND at the next paint) and
// invalidates it.
BOOL ShowWindow(HWND hWnd, int nCmdShow);
// Sends WM_PAINT at once when the update region is not empty. Fails only on a bad handle.
BOOL UpdateWindow(HWND hWnd);
// Makes the window the active one (keyboard input and menu mnemonics go to it).
BOOL SetForegroundWindow(HWND hWnd);
HWND GetForegroundWindow(void);
HWND GetActiveWindow(void);
HWND SetActiveWindow(HWND hWnd);
HWND GetFocus(void);
HWND SetFocus(HWND hWnd);

// Default processing: WM_NCCREATE returns TRUE; WM_CLOSE destroys the window;
// WM_ERASEBKGND fills the update area with the class background and returns 1 (0 without
// one); WM_PAINT validates; WM_SYSCOMMAND: SC_CLOSE sends WM_CLOSE, SC_KEYMENU opens the
// menu whose mnemonic is lParam; WM_SYSCHAR with Alt opens the menu with that mnemonic;
// WM_GETTEXT/WM_SETTEXT/WM_GETTEXTLENGTH work on the title; everything else returns 0.
LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// Title text, UTF-8. GetWindowTextA copies at most nMaxCount - 1 bytes, never cutting a
// UTF-8 character, NUL-terminates, and returns the bytes copied (0 and the last error on a
// bad handle).
BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString);
int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
int GetWindowTextLengthA(HWND hWnd);

#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
#define DWLP_MSGRESULT 0
// Reads or sets a window value: the negative indexes above, or a byte offset into the
// cbWndExtra bytes (a multiple of 8 below cbWndExtra). SetWindowLongPtrA returns the
// previous value. Bad index: 0 and ERROR_INVALID_INDEX. Callers that must tell a stored 0
// from a failure clear the last error first, as documented.
LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex);
LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
HWND GetParent(HWND hWnd);

// ---- Message queues ----------------------------------------------------------------
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// Waits for the next message of the calling thread (hWnd null: any of its windows and its
// thread messages; (HWND)-1: thread messages only; min = max = 0: no filter). Returns
// nonzero for a message, 0 for WM_QUIT (produced once no posted message remains), -1 with
// ERROR_INVALID_WINDOW_HANDLE for a bad hWnd or ERROR_INVALID_PARAMETER for a null lpMsg.
// WM_PAINT comes after posted messages while a window's update region is not empty. On the
// thread that runs the toolkit, waiting processes the toolkit's events.
BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// As GetMessageA without waiting: nonzero when a message was returned (WM_QUIT included),
// 0 when none. Works on any thread, with no display at all.
BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// WM_KEYDOWN/WM_SYSKEYDOWN of a key that types a character: posts WM_CHAR/WM_SYSCHAR with
// that character (UTF-16 code unit; characters beyond U+FFFF give two messages). Nonzero for
// every key message, 0 for other messages.
BOOL TranslateMessage(const MSG* lpMsg);
// Calls the window procedure of lpMsg->hwnd; returns its result (0 for thread messages).
LRESULT DispatchMessageA(const MSG* lpMsg);
// Posts to the queue of the thread that owns hWnd (hWnd null: the calling thread) and wakes
// it at once. Any thread. ERROR_INVALID_WINDOW_HANDLE; ERROR_NOT_ENOUGH_QUOTA when the
// queue holds 10000 messages.
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Posts a thread message (hwnd null). ERROR_INVALID_THREAD_ID when the thread has no queue
// yet (a thread gets one with its first message call) or has ended.
BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
// Calls the window procedure and returns its result. From another thread the message is
// handed to the owner thread, which handles it the next time it gets, peeks or waits for
// messages; the caller waits for the result, handling messages sent to itself meanwhile.
// A bad handle gives 0 with ERROR_INVALID_WINDOW_HANDLE.
LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Asks for WM_QUIT with wParam = nExitCode once the calling thread's queue has no posted
// messages left; several calls coalesce (the last code wins).
void PostQuitMessage(int nExitCode);
#ifndef ERROR_NOT_ENOUGH_QUOTA
#define ERROR_NOT_ENOUGH_QUOTA 1816L
#endif

// ---- Keyboard ----------------------------------------------------------------------
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12  // Alt
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
// '0'..'9' are 0x30..0x39 and 'A'..'Z' are 0x41..0x5A, as their characters.
#define VK_NUMPAD0 0x60
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_OEM_1 0xBA       // ";:" on a US keyboard
#define VK_OEM_PLUS 0xBB    // "=+"
#define VK_OEM_COMMA 0xBC   // ",<"
#define VK_OEM_MINUS 0xBD   // "-_"
#define VK_OEM_PERIOD 0xBE  // ".>"
#define VK_OEM_2 0xBF       // "/?"
#define VK_OEM_3 0xC0       // "`~"
#define VK_OEM_4 0xDB       // "[{"
#define VK_OEM_5 0xDC       // "\|"
#define VK_OEM_6 0xDD       // "]}"
#define VK_OEM_7 0xDE       // "'\""

// lParam bit 29 of key messages: Alt was held.
#define KF_ALTDOWN 0x2000

// The state of a key when the message being handled was posted: high bit set while down.
SHORT GetKeyState(int nVirtKey);

// ---- Accelerators ------------------------------------------------------------------
// Loads an accelerator table resource (MAKEINTRESOURCE(id) or a name); null with
// ERROR_RESOURCE_NAME_NOT_FOUND. Loading the same table again gives the same handle.
HACCEL LoadAcceleratorsA(HINSTANCE hInstance, LPCSTR lpTableName);
HACCEL CreateAcceleratorTableA(LPACCEL paccel, int cAccel);
BOOL DestroyAcceleratorTable(HACCEL hAccel);
// Matches WM_KEYDOWN/WM_SYSKEYDOWN against FVIRTKEY entries (Shift, Ctrl, Alt must match the
// flags) and WM_CHAR/WM_SYSCHAR against character entries (FALT entries match WM_SYSCHAR,
// others WM_CHAR, exact character). On a match it sends WM_COMMAND (high word 1, low word
// the command) to hWnd and returns nonzero, unless the command is a grayed or disabled item
// of the window's menu or the window is disabled. 0 otherwise (ERROR_INVALID_WINDOW_HANDLE,
// ERROR_INVALID_ACCEL_HANDLE for bad handles).
int TranslateAcceleratorA(HWND hWnd, HACCEL hAccTable, LPMSG lpMsg);

// ---- Menus -------------------------------------------------------------------------
#define MF_BYCOMMAND 0x00000000L
#define MF_BYPOSITION 0x00000400L
#define MF_ENABLED 0x00000000L
#define MF_UNCHECKED 0x00000000L

// Builds a menu bar from a menu resource; null with ERROR_RESOURCE_NAME_NOT_FOUND. The
// caller owns it until it is given to a window (then the window destroys it).
HMENU LoadMenuA(HINSTANCE hInstance, LPCSTR lpMenuName);
HMENU GetMenu(HWND hWnd);
BOOL SetMenu(HWND hWnd, HMENU hMenu);
HMENU GetSubMenu(HMENU hMenu, int nPos);
int GetMenuItemCount(HMENU hMenu);
UINT GetMenuItemID(HMENU hMenu, int nPos);
// Previous state (MF_ENABLED, MF_GRAYED, MF_DISABLED bits), or -1 when the item is missing.
BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable);
// Previous MF_CHECKED or MF_UNCHECKED, or (DWORD)-1 when the item is missing.
DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck);
// MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_SEPARATOR bits of an item (a popup: its
// item count in the high byte), or (UINT)-1 when the item is missing.
UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags);
// Destroys a menu and its popups. A menu that belongs to a window is destroyed with it.
BOOL DestroyMenu(HMENU hMenu);
// Shows changes made to the window's menu bar.
BOOL DrawMenuBar(HWND hWnd);

// ---- Geometry ----------------------------------------------------------------------
// Client rectangle: left = top = 0, right/bottom = client width/height.
BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
// Outer rectangle (menu bar plus client area) in screen coordinates.
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
// Moves and resizes the outer rectangle; the client area follows (outer minus menu bar).
// bRepaint FALSE paints nothing. Sends WM_MOVE and WM_SIZE when position or size change.
// Sizes are clamped to 0..32767. Only the window's own thread may move it.
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);

#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
// MoveWindow with flags; z-order requests are accepted and ignored.
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
// Grows a client rectangle to the outer rectangle: with bMenu the menu bar's height (one
// line) is added above; the window manager's frame is not part of the outer rectangle.
BOOL AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu);
BOOL AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle);
BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint);
BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint);

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXSMICON 49
#define SM_CYSMICON 50
// Screen sizes come from the toolkit's primary screen (0 when no display can be opened);
// frame metrics are 0, since the window manager's frame is not part of a window.
int GetSystemMetrics(int nIndex);

// ---- Painting and device contexts --------------------------------------------------
typedef struct tagPAINTSTRUCT {
  HDC hdc;       // the window's DC
  BOOL fErase;   // the background still needs erasing (WM_ERASEBKGND returned 0)
  RECT rcPaint;  // the update area, client coordinates
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

// Adds lpRect (client coordinates; null = whole client area) to the update region;
// bErase asks for WM_ERASEBKGND at BeginPaint. Without erase nothing is painted over the
// framebuffer. hWnd null is refused with ERROR_INVALID_WINDOW_HANDLE.
BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
BOOL ValidateRect(HWND hWnd, const RECT* lpRect);
// The bounding rectangle of the update region; nonzero when it is not empty.
BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
// Sends WM_ERASEBKGND if an erase is pending, validates the update region, fills *lpPaint
// and returns the window DC (null with ERROR_INVALID_WINDOW_HANDLE or a null lpPaint). The
// update region is kept as its bounding rectangle, and the DC is not clipped to it.
HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
// The window's DC: it draws into the client area's framebuffer, which the window owns and
// guards with its own lock; any thread may draw into it. Each call gives a new DC (release
// it with ReleaseDC); all DCs of a window share its framebuffer. When the window is
// resized the framebuffer follows (new parts show the class background). Null with
// ERROR_INVALID_WINDOW_HANDLE; GetDC(NULL) gives ERROR_NOT_SUPPORTED.
HDC GetDC(HWND hWnd);
// 1 when released, 0 when hDC is not a DC of hWnd.
int ReleaseDC(HWND hWnd, HDC hDC);
HWND WindowFromDC(HDC hDC);

// ---- Dialogs -----------------------------------------------------------------------
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDC_STATIC (-1)

#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_FIXEDSYS 0x0008L
#define DS_CENTER 0x0800L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_NOPREFIX 0x00000080L

#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L

// Runs a modal dialog from a dialog resource (PlxDialogResource). The template's sizes are
// dialog units converted with the template font's average character width and height
// (MulDiv(x, cxChar, 4), MulDiv(y, cyChar, 8)). Sends WM_INITDIALOG (lParam = dwInitParam)
// before the dialog shows; disables the owner while it runs; keeps dispatching the thread's
// posted messages. Return chooses the default button, Esc and the close box send WM_COMMAND
// IDCANCEL; a button sends WM_COMMAND with its id. A procedure that returns FALSE for
// WM_COMMAND IDOK/IDCANCEL gets the default: nothing. Returns EndDialog's result, or -1
// with GetLastError (ERROR_RESOURCE_NAME_NOT_FOUND, ERROR_NOT_SUPPORTED without a
// display, ERROR_INVALID_WINDOW_HANDLE for a bad owner).
INT_PTR DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                        DLGPROC lpDialogFunc, LPARAM dwInitParam);
#define DialogBoxA(inst, tmpl, parent, proc) DialogBoxParamA(inst, tmpl, parent, proc, 0)
// Ends the modal dialog after the procedure returns; DialogBoxParamA returns nResult.
BOOL EndDialog(HWND hDlg, INT_PTR nResult);
// Controls are toolkit widgets, not windows: GetDlgItem gives null (ERROR_NOT_SUPPORTED);
// the text calls below reach a control by its id.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
BOOL SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString);
UINT GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax);
// Base units of the system font: LOWORD average width, HIWORD height.
LONG GetDialogBaseUnits(void);
// Converts dialog units of hDlg's font to pixels in place.
BOOL MapDialogRect(HWND hDlg, LPRECT lpRect);

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_APPLMODAL 0x00000000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
// A modal message box (texts UTF-8; lpCaption null: "エラー"). Returns the id of the
// button chosen (IDOK for MB_OK; Esc gives IDCANCEL where a Cancel button exists, IDOK for
// MB_OK), or 0 with GetLastError (ERROR_NOT_SUPPORTED without a display,
// ERROR_INVALID_WINDOW_HANDLE for a bad owner). Keeps dispatching the thread's posted
// messages while it is open.
int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

// ---- Open-file dialog --------------------------------------------------------------
#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNA {
  DWORD lStructSize;  // sizeof(OPENFILENAMEA)
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;  // "name\0pattern;pattern\0...\0\0"; patterns as on Windows ("*.*"
                       // is every file, matching ignores case)
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;    // 1-based; 0 or out of range: the first; the chosen one on return
  LPSTR lpstrFile;       // in: initial file name (or ""); out: the chosen full path
  DWORD nMaxFile;        // size of lpstrFile in bytes
  LPSTR lpstrFileTitle;  // optional: receives the file name without its folder
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;    // null: the toolkit's own title
  DWORD Flags;          // OFN_*
  WORD nFileOffset;     // offset of the file name in lpstrFile on return
  WORD nFileExtension;  // offset of the extension (after the dot), 0 if none
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
} OPENFILENAMEA, *LPOPENFILENAMEA;

// Shows the open-file dialog (a modal toolkit dialog; it keeps dispatching the thread's
// posted messages). Nonzero when a file was chosen and fits lpstrFile. 0 otherwise; then
// CommDlgExtendedError tells why: 0 when the user cancelled, CDERR_STRUCTSIZE,
// CDERR_INITIALIZATION (no display), FNERR_BUFFERTOOSMALL (lpstrFile's first two bytes then
// hold the size in bytes the path needs, NUL included).
BOOL GetOpenFileNameA(LPOPENFILENAMEA lpofn);

#define CDERR_DIALOGFAILURE 0xFFFF
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define CDERR_NOTEMPLATE 0x0003
#define CDERR_MEMALLOCFAILURE 0x0009
#define FNERR_SUBCLASSFAILURE 0x3001
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL 0x3003
// The calling thread's last common-dialog error (0 after a cancel or a success).
DWORD CommDlgExtendedError(void);

// ---- String, icon and cursor resources ---------------------------------------------
// Copies string resource uID into lpBuffer (UTF-8; cchBufferMax is its size in bytes):
// at most cchBufferMax - 1 bytes, never cutting a UTF-8 character, NUL-terminated. Returns
// the bytes copied, NUL excluded; 0 with ERROR_RESOURCE_NAME_NOT_FOUND for a missing string,
// ERROR_INVALID_PARAMETER for a null buffer. cchBufferMax 0: *(const char**)lpBuffer
// receives a read-only pointer to the whole string and the result is its length.
int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);

#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDI_HAND MAKEINTRESOURCE(32513)
#define IDI_QUESTION MAKEINTRESOURCE(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCE(32515)
#define IDI_ASTERISK MAKEINTRESOURCE(32516)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK
// An icon resource (a PlxIconResource id), or with hInstance null a stock IDI_* icon.
// Loading the same icon again gives the same shared handle. Null with
// ERROR_RESOURCE_NAME_NOT_FOUND, or ERROR_INVALID_DATA when its PNG bytes do not decode
// (decoding needs the toolkit; without a display the handle is still made).
HICON LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName);
// Shared icons from LoadIconA are not destroyed; the call succeeds.
BOOL DestroyIcon(HICON hIcon);

#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_SIZEALL MAKEINTRESOURCE(32646)
#define IDC_HAND MAKEINTRESOURCE(32649)
// A stock cursor (hInstance null and an IDC_* id): one shared handle per cursor. Null with
// ERROR_RESOURCE_NAME_NOT_FOUND otherwise.
HCURSOR LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);
HCURSOR SetCursor(HCURSOR hCursor);

// ---- Entry point -------------------------------------------------------------------
// The program's entry, called by the platform's main(): hInstance is GetModuleHandleA(NULL),
// hPrevInstance null, lpCmdLine the arguments after the program name joined by blanks,
// nShowCmd SW_SHOWDEFAULT. Its result is the process's exit code.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);
