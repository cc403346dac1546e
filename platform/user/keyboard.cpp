// What each key message typed, so that TranslateMessage posts the user's own character, and
// the modifier state behind GetKeyState.
#include <mutex>

#include "user/core.h"

namespace plx {

namespace {
// Guards g_keys and g_next_key, which all threads share; the thread_local state below needs no
// lock.
std::mutex g_keys_mutex;
KeyRecord g_keys[256];
int g_next_key = 1;
thread_local KeyRecord t_last_key;
thread_local uint8_t t_down[256];
}  // namespace

int record_key(const KeyRecord& rec) {
  std::lock_guard<std::mutex> lock(g_keys_mutex);
  int slot = g_next_key;
  // Slots run 1 to 255 and then start again at 1, so a record lasts until 255 more keys have been
  // recorded. Slot 0 is never handed out, and find_key takes it as "no record".
  g_next_key = g_next_key == 255 ? 1 : g_next_key + 1;
  g_keys[slot] = rec;
  return slot;
}

bool find_key(int slot, UINT vk, KeyRecord* out) {
  if (slot <= 0 || slot > 255) return false;
  std::lock_guard<std::mutex> lock(g_keys_mutex);
  // The slot may have been reused since the message was queued; a different key code shows that
  // the record belongs to another key.
  if (g_keys[slot].vk != vk) return false;
  *out = g_keys[slot];
  return true;
}

void note_key_message(const MSG& m) {
  bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
  bool up = m.message == WM_KEYUP || m.message == WM_SYSKEYUP;
  if (!down && !up) return;
  UINT vk = static_cast<UINT>(m.wParam) & 0xFF;
  t_down[vk] = down ? 1 : 0;
  KeyRecord rec;
  if (find_key(static_cast<int>((m.lParam >> 16) & 0xFF), vk, &rec)) {
    t_last_key = rec;
  } else {
    // Without a record only Alt is known, from lParam bit 29; Shift and Ctrl then come from t_down
    // alone.
    t_last_key = KeyRecord{};
    t_last_key.alt = (m.lParam & (1 << 29)) != 0;
  }
}

}  // namespace plx

using namespace plx;

SHORT GetKeyState(int nVirtKey) {
  // Only the high bit is set, which makes the SHORT negative, so callers test for < 0.
  auto down = [](bool d) { return static_cast<SHORT>(d ? 0x8000 : 0); };
  switch (nVirtKey) {
    case VK_SHIFT:
      return down(t_last_key.shift || t_down[VK_SHIFT]);
    case VK_CONTROL:
      return down(t_last_key.ctrl || t_down[VK_CONTROL]);
    case VK_MENU:
      return down(t_last_key.alt || t_down[VK_MENU]);
    default:
      return down(nVirtKey >= 0 && nVirtKey < 256 && t_down[nVirtKey]);
  }
}
