// Fonts: faces found by fontconfig, glyphs rendered by FreeType, both cached.
//
// A FontInstance is one LOGFONTA resolved to a face at a pixel size. Glyphs of code points
// that the face lacks come from another face that has them (fontconfig's choice for that
// character), at the same size; a code point no face has gets the primary face's
// missing-glyph box. Every call is thread-safe: FreeType is used under one mutex, and the
// glyphs handed out are immutable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win32/gdi.h"

namespace plx {
namespace gdi {

struct Glyph {
  int left = 0;                   // from the pen position to the first column of the image
  int top = 0;                    // from the baseline up to the first row of the image
  int width = 0;                  // image columns
  int height = 0;                 // image rows
  int advance = 0;                // pixels to the next pen position
  std::vector<uint8_t> coverage;  // width * height, 0..255; 0 or 255 for one-bit glyphs
};

class FontInstance {
 public:
  virtual ~FontInstance() = default;
  // Metrics in pixels; height = ascent + descent.
  int ascent = 0;
  int descent = 0;
  int height = 0;
  int internal_leading = 0;
  int external_leading = 0;
  int ave_width = 0;
  int max_width = 0;
  int weight = FW_NORMAL;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  int underline_offset = 1;  // rows below the baseline
  int line_thickness = 1;
  int strike_offset = 4;  // rows above the baseline
  bool fixed_pitch = false;
  std::string family;  // the face's family name as fontconfig reports it

  // One glyph per code point, in order (never null).
  virtual void glyphs(const std::vector<char32_t>& text,
                      std::vector<std::shared_ptr<const Glyph>>* out) const = 0;
};

// Resolves a font request; null when no face can be loaded at all.
std::shared_ptr<const FontInstance> resolve_font(const LOGFONTA& lf);

// UTF-8 to code points; malformed bytes become U+FFFD, one per byte.
std::vector<char32_t> decode_utf8(const char* s, size_t n);

}  // namespace gdi
}  // namespace plx
