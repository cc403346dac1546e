/*
 * Derives the settings file's path from the running program's own path, then reads the view size
 * and depth sense from it. MakeIniPath has to run first, because ReadSettings looks only where
 * ini_path points.
 */
#include "ConfigMng.h"

#include <cstring>

#include "win32/windows.h"

namespace {

const int kMinSize = 256;
const int kMaxSize = 2048;

// Clamps to 256..2048 inclusive: 100 becomes 256, 5000 becomes 2048, and a non-numeric entry, read
// as 0, becomes 256.
int LimitSize(int value) {
  if (value < kMinSize) value = kMinSize;
  if (value > kMaxSize) value = kMaxSize;
  return value;
}

}  // namespace

int CConfigMng::MakeIniPath() {
  char module[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
  // A truncated module path would name another file's settings.
  ini_path[0] = 0;
  if (length == 0 || length >= MAX_PATH) return -1;

  char drive[_MAX_DRIVE];
  char dir[_MAX_DIR];
  char fname[_MAX_FNAME];
  char ext[_MAX_EXT];
  if (_splitpath_s(module, drive, sizeof drive, dir, sizeof dir, fname, sizeof fname, ext,
                   sizeof ext) != 0) {
    return -1;
  }

  // Built aside, so that a failure leaves ini_path empty rather than half written.
  char path[MAX_PATH];
  if (_makepath_s(path, sizeof path, drive, dir, fname, "ini") != 0) return -1;
  // Copies the whole array, so path and ini_path must keep the same size.
  std::memcpy(ini_path, path, sizeof ini_path);
  return (int)std::strlen(ini_path);
}

void CConfigMng::ReadSettings() {
  view_width = LimitSize((int)GetPrivateProfileIntA("VIEW", "WIDTH", 960, ini_path));
  view_height = LimitSize((int)GetPrivateProfileIntA("VIEW", "HEIGHT", 640, ini_path));
  invert_depth = (GetPrivateProfileIntA("DEPTH", "REVERCE", 0, ini_path) == 0);
}
