// Pictures in and out through the platform's image layer (GDI+): depth images and patterns
// decoded with one lock of their pixels, stereograms written as PNG.
#pragma once

#include <string>

#include "picture.h"

namespace render {

// Starts the image layer for the whole run; false if it cannot start.
bool StartImageLayer(std::string* reason);

// Decodes an image file into a depth map of the image's own size, by the viewer's loader's
// grey rule and layout.
bool LoadDepthFile(const std::string& path, DepthMap* out, std::string* reason);

// Decodes an image file into ARGB pixels, top row first.
bool LoadPatternFile(const std::string& path, Pattern* out, std::string* reason);

// Writes the picture to `path` as a PNG file (8-bit grey when every pixel is grey).
bool SavePngFile(const Picture& picture, const std::string& path, std::string* reason);

}  // namespace render
