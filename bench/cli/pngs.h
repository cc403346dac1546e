// The benchmark's own PNG files, written with zlib so that neither side of a comparison
// made them, and read back for the size comparison.
#pragma once

#include <string>

namespace cli {

// A PNG of `raw` (rows already carrying their filter byte) of colour type 0 (grey), 2 (RGB)
// or 6 (RGBA), 8 bits, deflated by zlib at `level`.
std::string Png(int w, int h, int colourType, const std::string& raw, int level);

// An 8-bit grey depth PNG: a smooth bowl, moved and scaled by `variant`.
void WriteGreyBowl(const std::string& path, int w, int h, int variant);

// An 8-bit RGBA PNG, opaque, whose grey is the same bowl and whose colours vary across it:
// the kind of large colour depth picture a modelling program writes.
void WriteColourBowl(const std::string& path, int w, int h);

// The pixels of a non-interlaced 8-bit PNG as rows with filter byte 0 (the same pixels,
// ready for zlib to write again); false for any other kind of file.
bool Unfiltered(const std::string& png, int* w, int* h, int* colourType, std::string* raw);

}  // namespace cli
