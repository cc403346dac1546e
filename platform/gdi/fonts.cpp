/*
 * Turns a font request into a shared font instance with pixel metrics, and renders its glyphs on
 * demand as 8-bit coverage maps. resolve_font() lets fontconfig choose a face file, measures it
 * through FreeType and derives the em size; glyphs() later loads that file at that size and turns
 * to another face for characters it lacks. Faces, fallback choices, glyphs and instances are
 * cached for the life of their owners. Both entry points take the one engine mutex, and everything
 * beneath them expects it to be held. decode_utf8() shares no state and needs no lock.
 */
#include "gdi/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

namespace plx {
namespace gdi {

namespace {

// A face file at one size. FreeType faces carry their size, so each (file, size) pair
// has its own face.
struct SizedFace {
  // Null records a failed load; the entry stays in the cache, so the file is not tried again at
  // that size.
  FT_Face face = nullptr;
  bool mono = false;
};

struct FaceFile {
  std::string path;
  int index = 0;
  bool operator<(const FaceFile& o) const {
    return path != o.path ? path < o.path : index < o.index;
  }
};

class Engine {
 public:
  // The engine is created on first use and never destroyed, so fonts still work while other static
  // objects are being torn down.
  static Engine& get() {
    static Engine* e = new Engine();
    return *e;
  }
  // The engine's methods do not lock it themselves, and it is not recursive: locking it again
  // below resolve_font() or glyphs() would deadlock.
  std::mutex mutex;  // guards FreeType, fontconfig and every cache below

  bool ready() const { return library_ != nullptr; }

  // The face file that fontconfig picks for a request; false when there is none.
  bool match(const LOGFONTA& lf, FaceFile* out, std::string* family) {
    FcPattern* pat = FcPatternCreate();
    const char* name = lf.lfFaceName[0] ? lf.lfFaceName : nullptr;
    if (name == nullptr) {
      // Without a face name the pitch and family bits choose a generic one. Fixed pitch beats the
      // family: FIXED_PITCH | FF_ROMAN gives monospace, not serif.
      BYTE fam = lf.lfPitchAndFamily & 0xF0;
      BYTE pitch = lf.lfPitchAndFamily & 0x0F;
      name = pitch == FIXED_PITCH || fam == FF_MODERN ? "monospace"
             : fam == FF_ROMAN                        ? "serif"
                                                      : "sans-serif";
    }
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(name));
    int weight = lf.lfWeight <= 0 ? FW_NORMAL : std::min<int>(lf.lfWeight, 1000);
    // Fontconfig has its own weight scale, so 700 has to be converted (to 200, its bold) before
    // matching.
    FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pat, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    bool ok = resolve(pat, out, family);
    FcPatternDestroy(pat);
    return ok;
  }

  // A face file with a glyph for cp, preferring sans-serif faces; cached per code point.
  bool fallback(char32_t cp, FaceFile* out) {
    auto it = fallback_.find(cp);
    if (it != fallback_.end()) {
      if (!it->second.first) return false;
      *out = it->second.second;
      return true;
    }
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcCharSet* cs = FcCharSetCreate();
    FcCharSetAddChar(cs, cp);
    FcPatternAddCharSet(pat, FC_CHARSET, cs);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    std::string family;
    FaceFile file;
    bool ok = resolve(pat, &file, &family);
    FcPatternDestroy(pat);
    FcCharSetDestroy(cs);
    if (ok) {
      // Fontconfig returns its nearest match even when no font has the character, so the face
      // itself is asked. The size does not matter for an index lookup.
      SizedFace* f = face(file, 12 * 64, false);
      ok = f != nullptr && FT_Get_Char_Index(f->face, cp) != 0;
    }
    // Failures are stored as well, so a character that no face has costs only one search.
    fallback_[cp] = {ok, file};
    if (ok) *out = file;
    return ok;
  }

  // A face of `file` at em size em26 (26.6 pixels), loaded once.
  SizedFace* face(const FaceFile& file, long em26, bool mono) {
    auto key = std::make_pair(file, std::make_pair(em26, mono));
    auto it = faces_.find(key);
    if (it != faces_.end()) return it->second.face ? &it->second : nullptr;
    SizedFace sf;
    FT_Face f = nullptr;
    if (FT_New_Face(library_, file.path.c_str(), file.index, &f) == 0) {
      // At 72 dpi a point is a pixel, so em26 counts as 26.6 pixels; width 0 means the same as the
      // height.
      if (FT_Set_Char_Size(f, 0, em26, 72, 72) != 0) {
        FT_Done_Face(f);
        f = nullptr;
      }
    } else {
      f = nullptr;
    }
    sf.face = f;
    sf.mono = mono;
    auto& slot = faces_[key];
    slot = sf;
    // Map entries do not move when others are added, so the pointer stays good across later calls;
    // render() holds one face while it loads another.
    return slot.face ? &slot : nullptr;
  }

 private:
  Engine() {
    // A null library makes ready() false, and resolve_font() then stops before any face is opened.
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    FcInit();
  }

  bool resolve(FcPattern* pat, FaceFile* out, std::string* family) {
    // Both substitutions must run before the match, since they add the configured aliases and the
    // default values that it compares.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* m = FcFontMatch(nullptr, pat, &result);
    if (m == nullptr) return false;
    FcChar8* path = nullptr;
    int index = 0;
    bool ok = FcPatternGetString(m, FC_FILE, 0, &path) == FcResultMatch;
    if (ok) {
      FcPatternGetInteger(m, FC_INDEX, 0, &index);
      out->path = reinterpret_cast<const char*>(path);
      out->index = index;
      FcChar8* fam = nullptr;
      if (family != nullptr && FcPatternGetString(m, FC_FAMILY, 0, &fam) == FcResultMatch) {
        *family = reinterpret_cast<const char*>(fam);
      }
    }
    // path and fam point into m, so the pattern may go only after both strings have been copied.
    FcPatternDestroy(m);
    return ok;
  }

  FT_Library library_ = nullptr;
  std::map<std::pair<FaceFile, std::pair<long, bool>>, SizedFace> faces_;
  std::unordered_map<char32_t, std::pair<bool, FaceFile>> fallback_;
};

class FtFontInstance : public FontInstance {
 public:
  FaceFile file;
  long em26 = 0;
  bool mono = false;

  void glyphs(const std::vector<char32_t>& text,
              std::vector<std::shared_ptr<const Glyph>>* out) const override {
    Engine& e = Engine::get();
    std::lock_guard<std::mutex> lock(e.mutex);
    out->clear();
    out->reserve(text.size());
    for (char32_t cp : text) out->push_back(glyph_locked(cp));
  }

 private:
  std::shared_ptr<const Glyph> glyph_locked(char32_t cp) const {
    auto it = cache_.find(cp);
    if (it != cache_.end()) return it->second;
    auto g = std::make_shared<Glyph>();
    // Control characters take no room and draw nothing.
    if (cp >= 0x20 && cp != 0x7F) render(cp, g.get());
    // The glyph is stored even if rendering failed, so it is not attempted again.
    cache_[cp] = g;
    return g;
  }

  void render(char32_t cp, Glyph* g) const {
    Engine& e = Engine::get();
    SizedFace* f = e.face(file, em26, mono);
    if (f == nullptr) return;
    FT_UInt index = FT_Get_Char_Index(f->face, cp);
    // Index 0 is the face's missing-glyph shape. If the fallback has no glyph either, index and
    // face stay as they are and that shape is drawn.
    if (index == 0) {
      FaceFile other;
      if (e.fallback(cp, &other)) {
        SizedFace* of = e.face(other, em26, mono);
        if (of != nullptr) {
          FT_UInt oi = FT_Get_Char_Index(of->face, cp);
          if (oi != 0) {
            f = of;
            index = oi;
          }
        }
      }
    }
    FT_Int32 flags = mono ? (FT_LOAD_TARGET_MONO | FT_LOAD_RENDER | FT_LOAD_MONOCHROME)
                          : (FT_LOAD_TARGET_NORMAL | FT_LOAD_RENDER);
    if (FT_Load_Glyph(f->face, index, flags) != 0) return;
    FT_GlyphSlot slot = f->face->glyph;
    // Rounds 26.6 to whole pixels: 544 (8.5 pixels) gives (544 + 32) >> 6 = 9.
    g->advance = static_cast<int>((slot->advance.x + 32) >> 6);
    g->left = slot->bitmap_left;
    g->top = slot->bitmap_top;
    const FT_Bitmap& b = slot->bitmap;
    g->width = static_cast<int>(b.width);
    g->height = static_cast<int>(b.rows);
    g->coverage.assign(static_cast<size_t>(g->width) * g->height, 0);
    for (int y = 0; y < g->height; ++y) {
      // Rows are pitch bytes apart, which can be more than the width needs.
      const unsigned char* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
      for (int x = 0; x < g->width; ++x) {
        uint8_t v;
        if (b.pixel_mode == FT_PIXEL_MODE_MONO) {
          // Eight pixels share a byte, leftmost in the highest bit: x = 10 reads bit 5 of byte 1.
          v = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
        } else if (b.pixel_mode == FT_PIXEL_MODE_GRAY) {
          v = row[x];
        } else {
          v = 0;
        }
        g->coverage[static_cast<size_t>(y) * g->width + x] = v;
      }
    }
  }

  // Mutable because glyphs() is const; the engine mutex guards it.
  mutable std::unordered_map<char32_t, std::shared_ptr<const Glyph>> cache_;
};

struct LogFontKey {
  LOGFONTA lf;
  // Every byte counts, including those behind the name's terminator, so keys must be cleared as
  // resolve_font() does.
  bool operator<(const LogFontKey& o) const { return std::memcmp(&lf, &o.lf, sizeof(lf)) < 0; }
};

}  // namespace

std::shared_ptr<const FontInstance> resolve_font(const LOGFONTA& request) {
  Engine& e = Engine::get();
  std::lock_guard<std::mutex> lock(e.mutex);
  if (!e.ready()) return nullptr;
  // Fonts made from the same request share one instance and its glyph cache.
  static std::map<LogFontKey, std::shared_ptr<const FontInstance>>* instances =
      new std::map<LogFontKey, std::shared_ptr<const FontInstance>>();
  LogFontKey key;
  std::memset(&key.lf, 0, sizeof(key.lf));
  key.lf = request;
  size_t n = strnlen(request.lfFaceName, LF_FACESIZE);
  std::memset(key.lf.lfFaceName, 0, LF_FACESIZE);
  // At most LF_FACESIZE - 1 characters are copied, so the key's name ends in a zero even if the
  // request's does not. match() reads this copy for that reason.
  std::memcpy(key.lf.lfFaceName, request.lfFaceName, std::min<size_t>(n, LF_FACESIZE - 1));
  auto it = instances->find(key);
  if (it != instances->end()) return it->second;

  auto inst = std::make_shared<FtFontInstance>();
  std::string family;
  // A failure is not remembered: the same request searches again next time.
  if (!e.match(key.lf, &inst->file, &family)) return nullptr;
  inst->family = family;
  inst->mono = request.lfQuality == NONANTIALIASED_QUALITY;
  // Measure the face in font units to turn the request into an em size.
  SizedFace* probe = e.face(inst->file, 64 * 64, false);
  if (probe == nullptr) return nullptr;
  FT_Face f = probe->face;
  double upem = f->units_per_EM ? f->units_per_EM : 2048;
  // FreeType gives the descender as a negative number below the baseline, hence the sign change.
  double asc = f->ascender, desc = -f->descender;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
  // Version 0xFFFF is FreeType's mark for a missing OS/2 table. The Windows ascent and descent are
  // preferred because GDI cell heights are built from them.
  if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    asc = os2->usWinAscent;
    desc = os2->usWinDescent;
  }
  if (asc + desc <= 0) {
    asc = upem * 0.8;
    desc = upem * 0.2;
  }
  LONG h = request.lfHeight;
  if (h == INT32_MIN) h = 16;
  if (h == 0) h = 16;  // the system font's cell height
  double em;
  int cell;
  // A positive height is the cell, a negative one the em. With 2000 units per em, ascent 1900 and
  // descent 500, a height of 24 gives em 24 * 2000 / 2400 = 20, and -20 gives cell 24.
  if (h > 0) {
    cell = static_cast<int>(std::min<LONG>(h, 2048));
    em = cell * upem / (asc + desc);
  } else {
    em = std::min<double>(-static_cast<double>(h), 2048);
    cell = static_cast<int>(std::lround(em * (asc + desc) / upem));
  }
  inst->em26 = std::max<long>(64, std::lround(em * 64));
  inst->ascent = static_cast<int>(std::lround(asc * em / upem));
  // The descent is what the ascent leaves of the cell, not rounded by itself, so the two add up to
  // the requested height. In the example above: ascent 19, descent 5, internal leading 4.
  inst->descent = std::max(0, cell - inst->ascent);
  inst->height = inst->ascent + inst->descent;
  inst->internal_leading = std::max(0, inst->height - static_cast<int>(std::lround(em)));
  inst->external_leading = 0;
  int weight =
      request.lfWeight <= 0 ? FW_NORMAL : static_cast<int>(std::min<LONG>(request.lfWeight, 1000));
  inst->weight = weight;
  inst->italic = request.lfItalic != 0;
  inst->underline = request.lfUnderline != 0;
  inst->strikeout = request.lfStrikeOut != 0;
  inst->fixed_pitch = FT_IS_FIXED_WIDTH(f);
  double scale = em / upem;
  if (os2 != nullptr && os2->version != 0xFFFF && os2->xAvgCharWidth > 0) {
    inst->ave_width = std::max(1, static_cast<int>(std::lround(os2->xAvgCharWidth * scale)));
  } else {
    inst->ave_width = std::max(1, static_cast<int>(std::lround(em / 2)));
  }
  inst->max_width =
      std::max(inst->ave_width, static_cast<int>(std::lround(f->max_advance_width * scale)));
  inst->line_thickness = std::max(1, static_cast<int>(std::lround(f->underline_thickness * scale)));
  // FreeType's position is negative below the baseline; the offset kept here counts downwards and
  // is at least 1.
  inst->underline_offset =
      std::max(1, static_cast<int>(std::lround(-f->underline_position * scale)));
  inst->strike_offset = std::max(1, static_cast<int>(std::lround(inst->ascent * 0.3)));
  (*instances)[key] = inst;
  return inst;
}

// Never fails: each malformed byte becomes U+FFFD and decoding resumes at the next byte, so C0 80
// gives two replacements. The result has at most n entries.
std::vector<char32_t> decode_utf8(const char* s, size_t n) {
  std::vector<char32_t> out;
  out.reserve(n);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  size_t i = 0;
  while (i < n) {
    unsigned c = p[i];
    // The lead byte's top bits give the length; 0 marks a stray continuation byte or a value from
    // 0xF8 up.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > n) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The shift leaves just the lead byte's payload bits. E2 82 AC starts as 0x2, becomes 0x82 and
    // ends as 0x20AC.
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed too.
    static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<size_t>(len);
  }
  return out;
}

}  // namespace gdi
}  // namespace plx
