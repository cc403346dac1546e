// Test-only access to the Qt side of a window.
#pragma once

#include "win32/types.h"

class QWidget;

namespace plx {

// The top-level widget (menu bar plus client area) and the client widget of a window or
// dialog; null for other windows.
QWidget* QtFrameWidget(HWND hwnd);
QWidget* QtClientWidget(HWND hwnd);
// How often the client widget has painted from the framebuffer.
int QtRepaintCount(HWND hwnd);

}  // namespace plx
