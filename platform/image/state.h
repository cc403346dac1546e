// Library-wide state of the GDI+ stand-in.
#pragma once

namespace plx::image {

// True between a successful GdiplusStartup and the GdiplusShutdown of its last token.
bool gdiplus_started();

// Prepares the image readers once per process (idempotent, thread-safe).
void configure_readers();

}  // namespace plx::image
