/*
 * Turns a string into glyph positions that fill a picture. LayOut decodes the text into lines, has
 * fontconfig name a font file and opens it, then measures the glyphs in font units, where no size
 * is needed yet. From the measured ink it picks the largest size that fits, sets the face to it
 * and converts each pen position to 1/64 pixel. The Font is left open at that size, since the
 * glyph indices and positions hold only for that face and scale.
 */
#include "text_layout.h"

#include <fontconfig/fontconfig.h>
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace scene {
namespace text {

namespace {

constexpr double kFill = 0.9;  // the share of the picture the text takes: 5 % each side
constexpr const char* kDefaultFont = "sans-serif:bold";

// One lock for the process, as the matching works on fontconfig's shared current configuration.
std::mutex& FontconfigLock() {
  static std::mutex lock;
  return lock;
}

std::string FreeTypeReason(const std::string& what, FT_Error error) {
  // Null when FreeType is built without its error strings; the number stands in then.
  const char* text = FT_Error_String(error);
  return what + (text != nullptr ? std::string(": ") + text
                                 : " (FreeType error " + std::to_string((int)error) + ")");
}

// The character in a failure: "U+65E5 (日)".
std::string Named(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", (unsigned)c);
  std::string utf8;
  // Encodes the character as UTF-8, six bits to each following byte: U+00E9 becomes C3 A9.
  if (c < 0x80) {
    utf8 += (char)c;
  } else if (c < 0x800) {
    utf8 += (char)(0xC0 | (c >> 6));
    utf8 += (char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    utf8 += (char)(0xE0 | (c >> 12));
    utf8 += (char)(0x80 | ((c >> 6) & 0x3F));
    utf8 += (char)(0x80 | (c & 0x3F));
  } else {
    utf8 += (char)(0xF0 | (c >> 18));
    utf8 += (char)(0x80 | ((c >> 12) & 0x3F));
    utf8 += (char)(0x80 | ((c >> 6) & 0x3F));
    utf8 += (char)(0x80 | (c & 0x3F));
  }
  return std::string(code) + " (" + utf8 + ")";
}

// The file and face fontconfig gives for the pattern. Without a pattern of the user's, the
// text's characters are asked for too: fontconfig ranks a font that has them all above the
// family, so that Japanese text finds a Japanese font.
bool MatchFont(const std::string& given, const std::vector<std::vector<char32_t>>& lines,
               std::string* file, int* index, std::string* reason) {
  const std::string name = given.empty() ? kDefaultFont : given;
  std::lock_guard<std::mutex> hold(FontconfigLock());
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str()));
  if (pattern == nullptr) {
    *reason = "no font matches '" + name + "'";
    return false;
  }
  if (given.empty()) {
    FcCharSet* chars = FcCharSetCreate();
    for (const auto& line : lines)
      for (char32_t c : line) FcCharSetAddChar(chars, (FcChar32)c);
    FcPatternAddCharSet(pattern, FC_CHARSET, chars);
    FcCharSetDestroy(chars);
  }
  // This is a preference that the best match may still miss, so Font::Open tests for outlines
  // itself.
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // The substitutions must come before FcFontMatch, which expects a pattern with the
  // configuration's rules and the defaults filled in.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  FcChar8* path = nullptr;
  int face = 0;
  // path points into match's memory, so the name is copied out before match is destroyed.
  const bool found =
      match != nullptr && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch;
  if (found) {
    *file = reinterpret_cast<const char*>(path);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &face) != FcResultMatch) face = 0;
    *index = face;
  }
  if (match != nullptr) FcPatternDestroy(match);
  if (!found) *reason = "no font matches '" + name + "'";
  return found;
}

// Starts inside out, so that the first Take sets all four sides and empty() holds until then.
struct Box {
  double left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY;
  bool empty() const { return !(left <= right); }
  void Take(double l, double b, double r, double t) {
    left = std::min(left, l);
    right = std::max(right, r);
    bottom = std::min(bottom, b);
    top = std::max(top, t);
  }
};

}  // namespace

Font::~Font() {
  // The face goes first, since it belongs to the library.
  if (face_ != nullptr) FT_Done_Face(face_);
  if (library_ != nullptr) FT_Done_FreeType(library_);
}

// Call it once per Font, as it writes over both handles. A failed FreeType call leaves its handle
// null for the destructor; what was opened before the failure is released there.
bool Font::Open(const std::string& file, int index, std::string* reason) {
  FT_Error error = FT_Init_FreeType(&library_);
  if (error != 0) {
    library_ = nullptr;
    *reason = FreeTypeReason("FreeType does not start", error);
    return false;
  }
  error = FT_New_Face(library_, file.c_str(), index, &face_);
  if (error != 0) {
    face_ = nullptr;
    *reason = FreeTypeReason("the font " + file + " cannot be read", error);
    return false;
  }
  if (!FT_IS_SCALABLE(face_)) {
    *reason = "the font " + file + " has no outlines";
    return false;
  }
  return true;
}

bool SplitLines(const std::string& text, std::vector<std::vector<char32_t>>* lines) {
  // Starts with one empty line, so lines->back() exists even for empty text.
  lines->assign(1, {});
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    char32_t c = 0;
    size_t len = 1;
    // The first byte gives the length and the top bits. 0xC0 and 0xC1 could only begin overlong
    // forms, so they fail along with stray continuation bytes.
    if (b < 0x80) {
      c = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      c = b & 0x1F;
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      c = b & 0x0F;
      len = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      c = b & 0x07;
      len = 4;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      // E6 97 A5 gives 0x6, then 0x197, then 0x65E5.
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and what lies beyond U+10FFFF are not UTF-8.
    if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF))
      return false;
    i += len;
    // i is already past the backslash, so s[i] is the character after it.
    if (c == '\\' && i < n && s[i] == 'n') {
      ++i;
      c = '\n';
    }
    if (c == '\n') {
      lines->emplace_back();
    } else if (c != '\r') {
      // Dropping the carriage return makes "\r\n" a single break; a tab becomes one blank.
      lines->back().push_back(c == '\t' ? U' ' : c);
    }
  }
  return true;
}

// LayOut and DrawTextDepth both take the bevel from here, so the room kept about the ink matches
// the bevel drawn.
int ClampedBevel(const TextSetting& setting) {
  return std::min(1024, std::max(0, setting.bevel));
}

bool LayOut(const TextSetting& setting, Font* font, Layout* layout, std::string* reason) {
  std::vector<std::vector<char32_t>> lines;
  if (!SplitLines(setting.text, &lines)) {
    *reason = "not UTF-8 text";
    return false;
  }
  // The lines are split first because the match may depend on their characters.
  if (!MatchFont(setting.font, lines, &layout->file, &layout->faceIndex, reason)) return false;
  if (!font->Open(layout->file, layout->faceIndex, reason)) return false;
  FT_Face face = font->face();

  // Set in font units first: each glyph's outline box at its pen position, lines a face's
  // height apart.
  struct Placed {
    unsigned index;
    size_t line;
    double x, y;  // font units
  };
  std::vector<Placed> placed;
  std::vector<Box> lineInk(lines.size());
  const double lineHeight = face->height > 0 ? face->height : face->units_per_EM * 1.2;
  for (size_t l = 0; l < lines.size(); ++l) {
    double pen = 0;
    // Font units count y upwards, so later lines have lower baselines.
    const double baseline = -(double)l * lineHeight;
    FT_UInt previous = 0;
    for (char32_t c : lines[l]) {
      const FT_UInt index = FT_Get_Char_Index(face, (FT_ULong)c);
      // Index 0 is the font's missing-glyph box, refused rather than drawn.
      if (index == 0) {
        *reason = "the font has no character " + Named(c);
        return false;
      }
      // previous is 0 at the start of a line, where there is no pair to kern.
      if (previous != 0 && FT_HAS_KERNING(face)) {
        FT_Vector kern{0, 0};
        if (FT_Get_Kerning(face, previous, index, FT_KERNING_UNSCALED, &kern) == 0) pen += kern.x;
      }
      const FT_Error error =
          FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
      if (error != 0) {
        *reason = FreeTypeReason("the font's glyph for " + Named(c) + " cannot be read", error);
        return false;
      }
      FT_GlyphSlot slot = face->glyph;
      // A blank has no points: it moves the pen but adds no ink and is not placed.
      if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
        FT_BBox box;
        FT_Outline_Get_BBox(&slot->outline, &box);
        lineInk[l].Take(pen + box.xMin, baseline + box.yMin, pen + box.xMax, baseline + box.yMax);
        placed.push_back({index, l, pen, baseline});
      }
      pen += slot->advance.x;
      previous = index;
    }
  }
  Box block;
  for (const Box& b : lineInk)
    if (!b.empty()) block.Take(b.left, b.bottom, b.right, b.top);
  // Also keeps the divisions for fit from a zero width or height.
  if (block.empty() || block.right <= block.left || block.top <= block.bottom) {
    *reason = "no character to show";
    return false;
  }

  // The block's ink fitted to the picture less its margin and the bevel about the ink.
  const double width = std::max(1, setting.width), height = std::max(1, setting.height);
  const int bevel = ClampedBevel(setting);
  // At 1280 x 720 with a bevel of 4 the room is 1144 x 640. The floor of 1 keeps the size positive
  // when the bevel eats the whole picture.
  const double roomX = std::max(1.0, width * kFill - 2.0 * bevel);
  const double roomY = std::max(1.0, height * kFill - 2.0 * bevel);
  const double fit =
      std::min(roomX / (block.right - block.left), roomY / (block.top - block.bottom));
  // FreeType sizes count 1/64 pixel. Ink 5720 x 1280 units in that room gives fit = min(0.2, 0.5)
  // = 0.2; at 1000 units per em that is 200 pixels, or 12800.
  layout->size = std::max(1L, std::lround(fit * face->units_per_EM * 64));
  // The scale FreeType will use for that size, so that the glyphs land where they were set.
  const double scale = (double)layout->size / 64.0 / face->units_per_EM;
  // At 72 dots per inch a point is a pixel, and the width of 0 means the same as the height.
  const FT_Error sized = FT_Set_Char_Size(face, 0, layout->size, 72, 72);
  if (sized != 0) {
    *reason = FreeTypeReason(
        "the font cannot be set at " + std::to_string(layout->size / 64) + " pixels", sized);
    return false;
  }
  const double blockMiddle = (block.top + block.bottom) / 2;
  layout->glyphs.clear();
  layout->glyphs.reserve(placed.size());
  for (const Placed& g : placed) {
    // Each line is centred by its own ink, not its advances, while the height is centred for the
    // block as a whole. Lines without ink placed no glyph, so their infinite boxes are not used.
    const double lineMiddle = (lineInk[g.line].left + lineInk[g.line].right) / 2;
    Glyph out;
    out.index = g.index;
    out.x = std::lround((width / 2 + (g.x - lineMiddle) * scale) * 64);
    // y still counts upwards from the picture's bottom, as FreeType's outlines do.
    out.y = std::lround((height / 2 + (g.y - blockMiddle) * scale) * 64);
    layout->glyphs.push_back(out);
  }
  return true;
}

}  // namespace text
}  // namespace scene
