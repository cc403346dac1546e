// Library-wide state of the GDI+ stand-in.
#pragma once

namespace plx::image {

// True between a successful GdiplusStartup and the GdiplusShutdown of its last token.
bool gdiplus_started();

}  // namespace plx::image
