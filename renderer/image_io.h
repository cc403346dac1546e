// Pictures in and out through the platform's image layer (GDI+), as bytes in memory: depth
// images and patterns decoded with one lock of their pixels, stereograms encoded as PNG.
#pragma once

#include <string>

#include "picture.h"
#include "win32/gdiplus.h"

namespace render {

// The reason given for every allocation that fails, in the image layer or the renderer.
constexpr const char* kNotEnoughMemory = "not enough memory";

// Starts the image layer for the whole run; false if it cannot start.
bool StartImageLayer(std::string* reason);

// Decodes an image file's bytes into a depth map of the image's own size, by the viewer's
// loader's grey rule and layout.
// `threads`: how many threads the conversion may use.
bool DecodeDepth(std::string bytes, DepthMap* out, std::string* reason, int threads = 1);

// Decodes an image file's bytes into ARGB pixels, top row first.
bool DecodePattern(std::string bytes, Pattern* out, std::string* reason);

// The picture as a PNG file's bytes (8-bit grey when every pixel is grey), encoded on up to
// `threads` threads.
bool EncodePng(const Picture& picture, std::string* bytes, std::string* reason,
               int threads = 1);

// Why a decode failed, in a user's words.
std::string DecodeFailure(GpStatus status);

}  // namespace render
