// The program's settings: an ini file beside the program file, with its name and the
// extension "ini", read once at start and never written.
#pragma once

#include "win32/types.h"

class CConfigMng {
 public:
  constexpr CConfigMng() = default;
  virtual ~CConfigMng() = default;

  // Builds ini_path from the program file's own path (same folder and name, extension
  // "ini"). Returns the length of ini_path, or -1 when the path cannot be built; ini_path
  // is then empty.
  int MakeIniPath();

  // Reads view_width, view_height (each limited to 256..2048) and invert_depth from the
  // file named by ini_path. A missing file or key gives the defaults 960, 640 and an
  // inverted depth; a value that is not a number reads as 0.
  void ReadSettings();

  // Full path of the settings file, UTF-8; empty until MakeIniPath succeeds.
  char ini_path[MAX_PATH] = {};
  // Outer size of the main window at start, in pixels.
  int view_width = 960;
  int view_height = 640;
  // Inverted depth for the generation pass. The file's key "REVERCE" has the opposite
  // sense: 0 (or missing) means inverted.
  bool invert_depth = false;
};

extern CConfigMng g_config;
