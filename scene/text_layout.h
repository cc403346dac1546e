// Text set with FreeType in a font found by fontconfig: which glyphs go where, at what size,
// so that the block of lines fills the picture with its margin.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "scene.h"

namespace scene {
namespace text {

// A FreeType library with one face open; both closed when it goes.
class Font {
 public:
  Font() = default;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  ~Font();
  // False with *reason (FreeType's failure to read the file).
  bool Open(const std::string& file, int index, std::string* reason);
  FT_Library library() const { return library_; }
  FT_Face face() const { return face_; }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

struct Glyph {
  unsigned index = 0;  // the face's glyph index
  long x = 0, y = 0;   // its origin, 26.6 pixels from the picture's bottom left, y up
};

struct Layout {
  std::string file;  // the font fontconfig chose, and the face within it
  int faceIndex = 0;
  long size = 0;              // the em in 26.6 pixels: FT_Set_Char_Size(face, 0, size, 72, 72)
  std::vector<Glyph> glyphs;  // every glyph with an outline, blanks left out
};

// The setting's text decoded into lines of characters: "\n" (the two characters) or a line
// end starts a line, a carriage return is dropped, a tab is a space. False for bytes that
// are not UTF-8.
bool SplitLines(const std::string& text, std::vector<std::vector<char32_t>>* lines);

// Finds the font, opens it in *font (its size set to the layout's) and places the glyphs.
// False with *reason as DrawTextDepth gives it.
bool LayOut(const TextSetting& setting, Font* font, Layout* layout, std::string* reason);

// The bevel in pixels, clamped, and the margin it leaves inside: 5 % of each side.
int ClampedBevel(const TextSetting& setting);

}  // namespace text
}  // namespace scene
