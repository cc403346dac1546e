// Menus, accelerator tables and the resource registry (strings, icons, cursors).
#include "user/menu.h"

#include <cstring>
#include <map>

#include "core/fault.h"
#include "user/core.h"
#include "win32/error.h"
#include "win32/kernel.h"

namespace plx {
namespace {

struct Menu {
  std::vector<MenuItem> items;
};

// One lock for every menu: menus are small and rarely touched.
std::recursive_mutex& menus_mutex() {
  static std::recursive_mutex m;
  return m;
}

std::shared_ptr<Menu> find_menu(HMENU h) {
  return user_handles().find_as<Menu>(h, HandleKind::Menu);
}

HMENU new_menu() {
  return static_cast<HMENU>(user_handles().add(HandleKind::Menu, std::make_shared<Menu>()));
}

// Builds one level of a template from `i`; returns the index after the level.
int build_level(const PlxMenuTemplateItem* items, int count, int i, HMENU into) {
  auto m = find_menu(into);
  while (i < count) {
    const PlxMenuTemplateItem& t = items[i++];
    MenuItem it;
    it.flags = t.flags & (MF_POPUP | MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_CHECKED);
    it.id = t.id;
    it.text = t.text ? t.text : "";
    if (t.flags & MF_POPUP) {
      it.popup = new_menu();
      it.id = 0;
      i = build_level(items, count, i, it.popup);
    }
    m->items.push_back(it);
    if (t.flags & MF_END) break;
  }
  return i;
}

// Finds an item by command (searching popups) or by position.
MenuItem* locate(HMENU h, UINT which, UINT flags, HMENU* owner) {
  auto m = find_menu(h);
  if (!m) return nullptr;
  if (flags & MF_BYPOSITION) {
    if (which >= m->items.size()) return nullptr;
    if (owner) *owner = h;
    return &m->items[which];
  }
  for (auto& it : m->items) {
    if (!(it.flags & (MF_POPUP | MF_SEPARATOR)) && it.id == which) {
      if (owner) *owner = h;
      return &it;
    }
  }
  for (auto& it : m->items)
    if (it.popup)
      if (MenuItem* found = locate(it.popup, which, flags, owner)) return found;
  return nullptr;
}

// The window whose menu bar holds `h` (directly or in a popup), for redrawing.
bool contains(HMENU root, HMENU h) {
  if (root == h) return true;
  auto m = find_menu(root);
  if (!m) return false;
  for (auto& it : m->items)
    if (it.popup && contains(it.popup, h)) return true;
  return false;
}

void menu_touched(HMENU h) {
  for (auto& w : thread_windows(GetCurrentThreadId())) {
    HMENU bar;
    {
      std::lock_guard<std::mutex> lock(w->mutex);
      bar = w->menu;
    }
    if (bar && contains(bar, h) && w->backend) w->backend->menu_changed(bar);
  }
}

// ---- resources

std::mutex& resources_mutex() {
  static std::mutex m;
  return m;
}
std::vector<const PlxResourceTable*>& tables() {
  static std::vector<const PlxResourceTable*> t;
  return t;
}

template <class T, class F>
const T* find_resource(F pick, UINT id) {
  std::lock_guard<std::mutex> lock(resources_mutex());
  auto& t = tables();
  for (auto it = t.rbegin(); it != t.rend(); ++it) {
    const T* arr = nullptr;
    int n = 0;
    pick(**it, &arr, &n);
    for (int i = n - 1; i >= 0; --i)
      if (arr[i].id == id) return &arr[i];
  }
  return nullptr;
}

// A resource name: MAKEINTRESOURCE(id) or "#id"; other names do not exist here.
bool resource_id(LPCSTR name, UINT* id) {
  if (!name) return false;
  if (IS_INTRESOURCE(name)) {
    *id = static_cast<UINT>(reinterpret_cast<uintptr_t>(name));
    return true;
  }
  if (name[0] == '#' && name[1]) {
    char* end = nullptr;
    unsigned long v = strtoul(name + 1, &end, 10);
    if (*end == '\0' && v < 0x10000) {
      *id = static_cast<UINT>(v);
      return true;
    }
  }
  return false;
}

struct Accel {
  std::vector<ACCEL> entries;
};

struct Icon {
  const unsigned char* png = nullptr;
  size_t size = 0;
  UINT stock = 0;
};

}  // namespace

std::vector<MenuItem> menu_items(HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(menus_mutex());
  auto m = find_menu(menu);
  return m ? m->items : std::vector<MenuItem>{};
}

bool is_menu(HMENU menu) {
  return find_menu(menu) != nullptr;
}

bool menu_item_enabled(HMENU menu, UINT id, bool* found) {
  std::lock_guard<std::recursive_mutex> lock(menus_mutex());
  MenuItem* it = locate(menu, id, MF_BYCOMMAND, nullptr);
  *found = it != nullptr;
  return it && !(it->flags & (MF_GRAYED | MF_DISABLED));
}

void destroy_menu_tree(HMENU menu) {
  auto m = find_menu(menu);
  if (!m) return;
  for (auto& it : m->items)
    if (it.popup) destroy_menu_tree(it.popup);
  user_handles().remove(menu, HandleKind::Menu);
}

bool icon_png(HICON icon, const unsigned char** png, size_t* size, UINT* stock) {
  auto i = user_handles().find_as<Icon>(icon, HandleKind::Icon);
  if (!i) return false;
  *png = i->png;
  *size = i->size;
  *stock = i->stock;
  return true;
}

const PlxDialogResource* find_dialog_resource(UINT id) {
  return find_resource<PlxDialogResource>(
      [](const PlxResourceTable& t, const PlxDialogResource** a, int* n) {
        *a = t.dialogs;
        *n = t.dialogs ? t.dialogCount : 0;
      },
      id);
}

}  // namespace plx

using namespace plx;

void PlxRegisterResources(const PlxResourceTable* table) {
  if (!table) return;
  std::lock_guard<std::mutex> lock(resources_mutex());
  tables().push_back(table);
}

HMENU LoadMenuA(HINSTANCE, LPCSTR lpMenuName) {
  PLX_FAULT_POINT("LoadMenuA", nullptr);
  UINT id;
  const PlxMenuResource* r = nullptr;
  if (resource_id(lpMenuName, &id))
    r = find_resource<PlxMenuResource>(
        [](const PlxResourceTable& t, const PlxMenuResource** a, int* n) {
          *a = t.menus;
          *n = t.menus ? t.menuCount : 0;
        },
        id);
  if (!r) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> lock(menus_mutex());
  HMENU bar = new_menu();
  build_level(r->items, r->count, 0, bar);
  return bar;
}

HMENU GetMenu(HWND hWnd) {
  auto w = find_window(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(w->mutex);
  return w->menu;
}

BOOL SetMenu(HWND hWnd, HMENU hMenu) {
  auto w = find_window(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (hMenu && !is_menu(hMenu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    w->menu = hMenu;
  }
  if (w->backend) w->backend->menu_changed(hMenu);
  refresh_geometry(*w);
  return TRUE;
}

HMENU GetSubMenu(HMENU hMenu, int nPos) {
  std::lock_guard<std::recursive_mutex> lock(menus_mutex());
  auto m = find_menu(hMenu);
  if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size()) return nullptr;
  return m->items[nPos].popup;
}

int GetMenuItemCount(HMENU hMenu) {
  std::lock_guard<std::recursive_mutex> lock(menus_mutex());
  auto m = find_menu(hMenu);
  if (!m) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return -1;
  }
  return static_cast<int>(m->items.size());
}

UINT GetMenuItemID(HMENU hMenu, int nPos) {
  std::lock_guard<std::recursive_mutex> lock(menus_mutex());
  auto m = find_menu(hMenu);
  if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size()) return static_cast<UINT>(-1);
  const MenuItem& it = m->items[nPos];
  return it.popup ? static_cast<UINT>(-1) : it.id;
}

BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
  int prev;
  {
    std::lock_guard<std::recursive_mutex> lock(menus_mutex());
    if (!find_menu(hMenu)) {
      SetLastError(ERROR_INVALID_MENU_HANDLE);
      return -1;
    }
    MenuItem* it = locate(hMenu, uIDEnableItem, uEnable, nullptr);
    if (!it) return -1;
    prev = static_cast<int>(it->flags & (MF_GRAYED | MF_DISABLED));
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
  }
  menu_touched(hMenu);
  return prev;
}

DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck) {
  DWORD prev;
  {
    std::lock_guard<std::recursive_mutex> lock(menus_mutex());
    if (!find_menu(hMenu)) {
      SetLastError(ERROR_INVALID_MENU_HANDLE);
      return static_cast<DWORD>(-1);
    }
    MenuItem* it = locate(hMenu, uIDCheckItem, uCheck, nullptr);
    if (!it) return static_cast<DWORD>(-1);
    prev = it->flags & MF_CHECKED;
    it->flags = (it->flags & ~MF_CHECKED) | (uCheck & MF_CHECKED);
  }
  menu_touched(hMenu);
  return prev;
}

UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags) {
  std::lock_guard<std::recursive_mutex> lock(menus_mutex());
  if (!find_menu(hMenu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return static_cast<UINT>(-1);
  }
  MenuItem* it = locate(hMenu, uId, uFlags, nullptr);
  if (!it) return static_cast<UINT>(-1);
  UINT state = it->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_POPUP);
  if (it->popup) {
    auto sub = find_menu(it->popup);
    state |= static_cast<UINT>((sub ? sub->items.size() : 0) & 0xFF) << 8;
  }
  return state;
}

BOOL DestroyMenu(HMENU hMenu) {
  std::lock_guard<std::recursive_mutex> lock(menus_mutex());
  if (!find_menu(hMenu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  destroy_menu_tree(hMenu);
  return TRUE;
}

BOOL DrawMenuBar(HWND hWnd) {
  auto w = find_window(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  HMENU bar;
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    bar = w->menu;
  }
  if (w->backend && w->thread == GetCurrentThreadId()) w->backend->menu_changed(bar);
  return TRUE;
}

// ---- accelerators

HACCEL LoadAcceleratorsA(HINSTANCE, LPCSTR lpTableName) {
  PLX_FAULT_POINT("LoadAcceleratorsA", nullptr);
  UINT id;
  const PlxAccelResource* r = nullptr;
  if (resource_id(lpTableName, &id))
    r = find_resource<PlxAccelResource>(
        [](const PlxResourceTable& t, const PlxAccelResource** a, int* n) {
          *a = t.accelerators;
          *n = t.accelerators ? t.acceleratorCount : 0;
        },
        id);
  if (!r) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // Loaded once per table, as the documentation has it: the same handle every time.
  static std::mutex m;
  static std::map<const PlxAccelResource*, HACCEL> loaded;
  std::lock_guard<std::mutex> lock(m);
  auto it = loaded.find(r);
  if (it != loaded.end() && user_handles().kind_of(it->second) == HandleKind::Accel)
    return it->second;
  auto a = std::make_shared<Accel>();
  a->entries.assign(r->entries, r->entries + r->count);
  HACCEL h = static_cast<HACCEL>(user_handles().add(HandleKind::Accel, a));
  loaded[r] = h;
  return h;
}

HACCEL CreateAcceleratorTableA(LPACCEL paccel, int cAccel) {
  if (!paccel || cAccel <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto a = std::make_shared<Accel>();
  a->entries.assign(paccel, paccel + cAccel);
  return static_cast<HACCEL>(user_handles().add(HandleKind::Accel, a));
}

BOOL DestroyAcceleratorTable(HACCEL hAccel) {
  if (!user_handles().remove(hAccel, HandleKind::Accel)) {
    SetLastError(ERROR_INVALID_ACCEL_HANDLE);
    return FALSE;
  }
  return TRUE;
}

int TranslateAcceleratorA(HWND hWnd, HACCEL hAccTable, LPMSG lpMsg) {
  auto w = find_window(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  auto a = user_handles().find_as<Accel>(hAccTable, HandleKind::Accel);
  if (!a) {
    SetLastError(ERROR_INVALID_ACCEL_HANDLE);
    return 0;
  }
  if (!lpMsg) return 0;
  UINT m = lpMsg->message;
  bool keyDown = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
  bool charMsg = m == WM_CHAR || m == WM_SYSCHAR;
  if (!keyDown && !charMsg) return 0;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  bool alt = (lpMsg->lParam & (1 << 29)) != 0 || m == WM_SYSKEYDOWN || m == WM_SYSCHAR;
  WPARAM key = lpMsg->wParam;
  for (const ACCEL& e : a->entries) {
    bool hit;
    if (e.fVirt & FVIRTKEY) {
      hit = keyDown && e.key == (key & 0xFFFF) && shift == ((e.fVirt & FSHIFT) != 0) &&
            ctrl == ((e.fVirt & FCONTROL) != 0) && alt == ((e.fVirt & FALT) != 0);
    } else {
      // A character entry: with FALT it is the character typed with Alt (WM_SYSCHAR).
      hit = charMsg && e.key == key && ((e.fVirt & FALT) != 0) == (m == WM_SYSCHAR);
    }
    if (!hit) continue;
    HMENU menu;
    bool enabled;
    {
      std::lock_guard<std::mutex> lock(w->mutex);
      menu = w->menu;
      enabled = w->enabled;
    }
    if (!enabled) return 0;
    bool found = false;
    if (menu && !menu_item_enabled(menu, e.cmd, &found) && found) return 0;
    SendMessageA(hWnd, WM_COMMAND, MAKEWPARAM(e.cmd, 1), 0);
    return 1;
  }
  return 0;
}

// ---- strings, icons, cursors

int LoadStringA(HINSTANCE, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
  PLX_FAULT_POINT("LoadStringA", 0);
  if (!lpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const PlxStringResource* r = find_resource<PlxStringResource>(
      [](const PlxResourceTable& t, const PlxStringResource** a, int* n) {
        *a = t.strings;
        *n = t.strings ? t.stringCount : 0;
      },
      uID);
  if (!r || !r->text) {
    if (cchBufferMax > 0) lpBuffer[0] = '\0';
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  size_t len = strlen(r->text);
  if (cchBufferMax == 0) {
    *reinterpret_cast<const char**>(lpBuffer) = r->text;
    return static_cast<int>(len);
  }
  if (cchBufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = utf8_fit(r->text, len, static_cast<size_t>(cchBufferMax) - 1);
  std::memcpy(lpBuffer, r->text, n);
  lpBuffer[n] = '\0';
  return static_cast<int>(n);
}

HICON LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
  PLX_FAULT_POINT("LoadIconA", nullptr);
  UINT id;
  if (!resource_id(lpIconName, &id)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  auto icon = std::make_shared<Icon>();
  // The program is the only module, so a null instance still finds its own icons; the
  // stock ids are the system's.
  bool stock = !hInstance && id >= 32512 && id <= 32518;
  if (stock) {
    icon->stock = id;
  } else {
    const PlxIconResource* r = find_resource<PlxIconResource>(
        [](const PlxResourceTable& t, const PlxIconResource** a, int* n) {
          *a = t.icons;
          *n = t.icons ? t.iconCount : 0;
        },
        id);
    if (!r) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!r->png || r->size < 8 || std::memcmp(r->png, kPng, 8) != 0) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    icon->png = r->png;
    icon->size = r->size;
  }
  static std::mutex m;
  static std::map<std::pair<bool, UINT>, HICON> shared;
  std::lock_guard<std::mutex> lock(m);
  auto key = std::make_pair(!stock, id);
  auto it = shared.find(key);
  if (it != shared.end()) return it->second;
  HICON h = static_cast<HICON>(user_handles().add(HandleKind::Icon, icon));
  shared[key] = h;
  return h;
}

BOOL DestroyIcon(HICON hIcon) {
  if (user_handles().kind_of(hIcon) != HandleKind::Icon) {
    SetLastError(ERROR_INVALID_ICON_HANDLE);
    return FALSE;
  }
  return TRUE;
}

HCURSOR LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
  PLX_FAULT_POINT("LoadCursorA", nullptr);
  UINT id;
  static const UINT kStock[] = {32512, 32513, 32514, 32515, 32646, 32649};
  bool known = false;
  if (!hInstance && resource_id(lpCursorName, &id))
    for (UINT s : kStock) known = known || s == id;
  if (!known) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  static std::mutex m;
  static std::map<UINT, HCURSOR> shared;
  std::lock_guard<std::mutex> lock(m);
  auto it = shared.find(id);
  if (it != shared.end()) return it->second;
  auto icon = std::make_shared<Icon>();
  icon->stock = id;
  HCURSOR h = static_cast<HCURSOR>(user_handles().add(HandleKind::Cursor, icon));
  shared[id] = h;
  return h;
}

HCURSOR SetCursor(HCURSOR hCursor) {
  static thread_local HCURSOR current = nullptr;
  HCURSOR prev = current;
  current = hCursor;
  return prev;
}
