// Menus as the core keeps them, for backends that draw a menu bar.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win32/user.h"

namespace plx {

struct MenuItem {
  UINT flags = 0;    // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_DISABLED, MF_CHECKED
  UINT id = 0;       // command id; 0 for popups and separators
  std::string text;  // UTF-8 with "&" mnemonics
  HMENU popup = nullptr;
};

// A copy of a menu's items (popups by handle), taken under the menus' lock.
std::vector<MenuItem> menu_items(HMENU menu);
bool is_menu(HMENU menu);

}  // namespace plx
