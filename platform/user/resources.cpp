// The resource registry and the string, icon and cursor resources.
#include <cstring>
#include <map>

#include "core/fault.h"
#include "user/core.h"
#include "user/resource_table.h"
#include "win32/error.h"

namespace plx {
namespace {

// Shared by icon and cursor handles. Either png and size point into a registered resource table,
// which is not copied, or stock holds a system id and png stays null.
struct Icon {
  const unsigned char* png = nullptr;
  size_t size = 0;
  UINT stock = 0;
};

}  // namespace

std::mutex& resources_mutex() {
  static std::mutex m;
  return m;
}
std::vector<const PlxResourceTable*>& resource_tables() {
  static std::vector<const PlxResourceTable*> t;
  return t;
}

// A resource name: MAKEINTRESOURCE(id) or "#id"; other names do not exist here.
bool resource_id(LPCSTR name, UINT* id) {
  // Null is refused before the integer test, so id 0 cannot be named as an integer resource.
  if (!name) return false;
  if (IS_INTRESOURCE(name)) {
    *id = static_cast<UINT>(reinterpret_cast<uintptr_t>(name));
    return true;
  }
  if (name[0] == '#' && name[1]) {
    char* end = nullptr;
    unsigned long v = strtoul(name + 1, &end, 10);
    // The whole rest of the name must be a number that fits 16 bits: "#65535" is accepted, while
    // "#65536" and "#12x" are not.
    if (*end == '\0' && v < 0x10000) {
      *id = static_cast<UINT>(v);
      return true;
    }
  }
  return false;
}

// Accepts icon handles only, and leaves the outputs untouched when it returns false. The image
// bytes still belong to the resource table.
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

// Keeps the pointer rather than a copy, so the table and its arrays must outlive all later
// lookups. A newer table hides equal ids in older ones.
void PlxRegisterResources(const PlxResourceTable* table) {
  if (!table) return;
  std::lock_guard<std::mutex> lock(resources_mutex());
  resource_tables().push_back(table);
}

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
  // A size of 0 asks for the text itself: lpBuffer then receives a pointer to the resource string
  // instead of characters, so it must have room for a pointer. The string is read-only and the
  // return value is its full length.
  if (cchBufferMax == 0) {
    *reinterpret_cast<const char**>(lpBuffer) = r->text;
    return static_cast<int>(len);
  }
  if (cchBufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // One byte is set aside for the terminator, so a buffer of 8 takes at most 7 bytes of text. A
  // size of 1 yields an empty string.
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
    // The size is tested before the comparison, which reads 8 bytes. Only the PNG signature is
    // checked here, not the rest of the image.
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
  // The flag keeps the two id spaces apart: 32512 with a null instance is a stock icon, while the
  // same number with an instance is the program's own.
  auto key = std::make_pair(!stock, id);
  auto it = shared.find(key);
  // Repeated loads return the same handle, and the Icon built above is simply dropped. An icon
  // already cached keeps its first image even if a table registered later redefines the id.
  if (it != shared.end()) return it->second;
  HICON h = static_cast<HICON>(user_handles().add(HandleKind::Icon, icon));
  shared[key] = h;
  return h;
}

// Only checks the handle. Icons from LoadIconA are shared and stay in its cache, so freeing one
// here would leave later loads with a dead handle.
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
  // id is written only when resource_id() succeeds. In every other case known stays false and the
  // function returns before id is read.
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
  // Stored under the Cursor kind, so icon_png() and DestroyIcon() do not accept the handle even
  // though the object is an Icon.
  HCURSOR h = static_cast<HCURSOR>(user_handles().add(HandleKind::Cursor, icon));
  shared[id] = h;
  return h;
}

HCURSOR SetCursor(HCURSOR hCursor) {
  // Each thread remembers its own cursor, so the first call on a thread returns null. The handle
  // is stored without being checked.
  static thread_local HCURSOR current = nullptr;
  HCURSOR prev = current;
  current = hCursor;
  return prev;
}
