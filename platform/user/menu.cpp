// Menus, accelerator tables and the resource registry (strings, icons, cursors).
#include "user/menu.h"

#include <cstring>
#include <map>

#include "core/fault.h"
#include "user/core.h"
#include "user/resource_table.h"
#include "win32/error.h"
#include "win32/kernel.h"

namespace plx {
namespace {

// One menu level, either a bar or a popup. A popup is a Menu with its own handle, which the
// parent's item holds in `popup`, so a whole menu is a tree of handles and each step down goes
// through find_menu.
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
    // MF_END is left out because it only marks where a level stops in the template and says
    // nothing about the item.
    it.flags = t.flags & (MF_POPUP | MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_CHECKED);
    it.id = t.id;
    it.text = t.text ? t.text : "";
    if (t.flags & MF_POPUP) {
      it.popup = new_menu();
      it.id = 0;
      // The template is a flat list in which a popup's items directly follow it. For File (popup),
      // Open, Exit (end), Help (popup, end), About (end), the call for File starts at 1 and
      // returns 3, so this level goes on with Help; the call for Help starts at 4 and returns 5.
      i = build_level(items, count, i, it.popup);
    }
    m->items.push_back(it);
    // Tested only after the popup's own items were read, since a popup that is the last of its
    // level still has them behind it.
    if (t.flags & MF_END) break;
  }
  return i;
}

// Finds an item by command (searching popups) or by position.
MenuItem* locate(HMENU h, UINT which, UINT flags, HMENU* owner) {
  // The result points into the menu's own vector, so use it only while holding the menu lock and
  // before items are added or removed. By position only `h` itself is searched; by command the
  // popups below it are searched too.
  auto m = find_menu(h);
  if (!m) return nullptr;
  if (flags & MF_BYPOSITION) {
    if (which >= m->items.size()) return nullptr;
    if (owner) *owner = h;
    return &m->items[which];
  }
  for (auto& it : m->items) {
    // Popups and separators never match a command, so their ids cannot hide a real item with the
    // same number.
    if (!(it.flags & (MF_POPUP | MF_SEPARATOR)) && it.id == which) {
      if (owner) *owner = h;
      return &it;
    }
  }
  // Popups come after the whole level, so an item directly in `h` wins over one with the same id
  // deeper down.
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

// Tells the backend of each of the calling thread's windows whose bar contains `h`, at whatever
// depth. Other threads' windows are passed over, because a backend expects menu_changed on its
// window's own thread. The bar's handle is copied out so that the window's mutex is not held
// during that call.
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

struct Accel {
  std::vector<ACCEL> entries;
};

}  // namespace

std::vector<MenuItem> menu_items(HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(menus_mutex());
  auto m = find_menu(menu);
  // Returns a copy, so the caller can walk the items after the lock is gone. A dead handle gives
  // an empty list, the same as a menu without items.
  return m ? m->items : std::vector<MenuItem>{};
}

bool is_menu(HMENU menu) {
  return find_menu(menu) != nullptr;
}

bool menu_item_enabled(HMENU menu, UINT id, bool* found) {
  std::lock_guard<std::recursive_mutex> lock(menus_mutex());
  MenuItem* it = locate(menu, id, MF_BYCOMMAND, nullptr);
  *found = it != nullptr;
  // False both for a missing item and for a disabled one; *found tells them apart. Only the item's
  // own flags count, not those of the popup it sits in.
  return it && !(it->flags & (MF_GRAYED | MF_DISABLED));
}

void destroy_menu_tree(HMENU menu) {
  auto m = find_menu(menu);
  if (!m) return;
  for (auto& it : m->items)
    if (it.popup) destroy_menu_tree(it.popup);
  // The handle goes last, after its popups; `m` keeps the items alive during the walk.
  user_handles().remove(menu, HandleKind::Menu);
}

}  // namespace plx

using namespace plx;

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
    // The previous menu is only detached, not destroyed; its handle stays valid and remains the
    // caller's to destroy.
    w->menu = hMenu;
  }
  if (w->backend) w->backend->menu_changed(hMenu);
  // Comes after menu_changed because the outer height includes the bar, so adding or removing one
  // can change the client size.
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
  // A popup has no command of its own, so it gives the same -1 as a bad position.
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
    // uEnable does two jobs: its MF_BYPOSITION bit selects how the item is looked up, and its
    // MF_GRAYED and MF_DISABLED bits are the new state. MF_ENABLED is 0, so passing it clears
    // both.
    MenuItem* it = locate(hMenu, uIDEnableItem, uEnable, nullptr);
    if (!it) return -1;
    prev = static_cast<int>(it->flags & (MF_GRAYED | MF_DISABLED));
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
  }
  // Runs after the menu lock is released, so the backend is not called under it.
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
    // Gives MF_CHECKED or 0 for the old state, which cannot be confused with the -1 for a missing
    // item.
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
    // The popup's item count goes into bits 8 to 15: three items add 0x0300. Lookup by command
    // skips popups, so a caller sees a count only with MF_BYPOSITION.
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
  // From another thread the call still succeeds but leaves the backend alone, since menu_changed
  // belongs on the window's thread.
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
  // Held from lookup to insertion, so two threads asking for the same table cannot each create
  // one.
  std::lock_guard<std::mutex> lock(m);
  auto it = loaded.find(r);
  // DestroyAcceleratorTable does not touch this map, so a remembered handle may be dead. It is
  // reused only while it still names an accelerator table; otherwise a new table replaces the
  // entry.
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
  // The entries are copied, so the caller may free its array at once.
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
  // Shift and Ctrl come from the state note_key_message left on this thread, so the message must
  // have passed through it first.
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  bool alt = (lpMsg->lParam & (1 << 29)) != 0 || m == WM_SYSKEYDOWN || m == WM_SYSCHAR;
  WPARAM key = lpMsg->wParam;
  for (const ACCEL& e : a->entries) {
    bool hit;
    if (e.fVirt & FVIRTKEY) {
      // Each modifier must match exactly, not just be present: an entry for Ctrl+S has no FSHIFT,
      // so Ctrl+Shift+S does not trigger it.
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
      // Copies what is needed and lets go before SendMessageA, whose window procedure may call
      // GetMenu and lock this same non-recursive mutex.
      std::lock_guard<std::mutex> lock(w->mutex);
      menu = w->menu;
      enabled = w->enabled;
    }
    // The first matching entry decides; later ones are not tried. Returning 0 tells the caller
    // that the message was not used.
    if (!enabled) return 0;
    bool found = false;
    // A disabled menu item blocks its shortcut, but a command that is in no menu is still sent.
    if (menu && !menu_item_enabled(menu, e.cmd, &found) && found) return 0;
    // The high word 1 marks an accelerator; a command chosen from the menu carries 0 there.
    SendMessageA(hWnd, WM_COMMAND, MAKEWPARAM(e.cmd, 1), 0);
    return 1;
  }
  return 0;
}
