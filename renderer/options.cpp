/*
 * Turns the command line into an Options value, or into one line that says why it cannot.
 * ParseOptions walks the words from left to right, looks options up in a static table and hands
 * them to Apply, which checks the value with the small parsers and stores it in a State, with
 * notes of what was given. Rules that join several options wait until the last word is read, so
 * they hold in whatever order the options came. An error ends the walk at once and leaves the
 * caller's Options as they were.
 */
#include "options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "settings_check.h"

namespace render {

namespace {

// SayUsageError prints this right after its error line, so it stays short and ends in a newline of
// its own.
const char kUsage[] =
    "usage: plexidoscope-render [OPTIONS] INPUT... [-o OUTPUT]\n"
    "       plexidoscope-render --builtin WxH -o out.png\n"
    "       plexidoscope-render --model FILE | --text STRING -o out.png\n"
    "       find DIR -name '*.png' | plexidoscope-render --files-from - -o OUTDIR\n"
    "Try 'plexidoscope-render --help' for more.\n";

// The ranges and defaults here are typed by hand, while the error messages build theirs from the
// constants through Range. Changing a limit therefore means changing this text too. The text is
// printed with fputs, not as a format, so a percent sign such as the one in depth/%05d.png is
// written once.
const char kHelp[] =
    "usage: plexidoscope-render [OPTIONS] INPUT... [-o OUTPUT]\n"
    "\n"
    "Turns depth images (bright is near) into random-dot stereograms with the Plexidoscope\n"
    "viewer's pass, or with the symmetric algorithm and a viewing geometry in inches and\n"
    "millimetres. With no picture options but --invert (the viewer's default mode), the\n"
    "picture is the viewer's for the same seed when the image is 256..2048 pixels each way;\n"
    "the viewer fits other sizes into that range, and --viewer-size does the same here.\n"
    "\n"
    "Inputs:\n"
    "  FILE                 a depth image (PNG, BMP, JPEG, GIF, PAM, ...)\n"
    "  -                    one image from standard input, held in memory\n"
    "  --builtin WxH        the viewer's built-in depth map at W x H pixels, each 1..16384\n"
    "  --files-from FILE    one input path a line (FILE may be -)\n"
    "  --viewer-size        size each image as the viewer's loader does: each side limited to\n"
    "                       256..2048, the image at the top left, cropped or filled with black\n"
    "  --model FILE         a 3D model's depth (OBJ, STL, PLY, glTF, GLB, ...): its nearest\n"
    "                       point white, its farthest at --floor\n"
    "  --text STRING        the text's depth (\\n starts a line), a bevelled plateau\n"
    "\n"
    "Depth drawn from models and text:\n"
    "  --size WxH           the depth's size, each 1..16384 (default 1280x720)\n"
    "  --view AZ,EL         the camera's azimuth about the vertical and elevation above the\n"
    "                       model, degrees (default 0,0: looking along -Z, Y up)\n"
    "  --roll DEG           the picture turned counter-clockwise by DEG (default 0)\n"
    "  --fov DEG            perspective with this vertical field of view, 1..120 (default 0:\n"
    "                       orthographic)\n"
    "  --zoom F             magnify the fitted view, 0.01..100 (default 1)\n"
    "  --floor L            the 8-bit depth of the model's farthest point, 0..254 (default 64)\n"
    "  --font PATTERN       a fontconfig pattern (default: a sans-serif bold with every\n"
    "                       character of the text)\n"
    "  --height L           the text's 8-bit depth, 1..255 (default 200)\n"
    "  --bevel PX           pixels over which the text's edges fall, 0..256 (default 4)\n"
    "  --depth-out FILE     also write the 16-bit depth as a PNG file\n"
    "\n"
    "Output:\n"
    "  -o, --output FILE    FILE.png, .pgm, .ppm or .pam\n"
    "  -o, --output DIR     DIR/<input name>.png for each input (DIR must exist)\n"
    "  -o -                 the picture on standard output (one input only)\n"
    "  --format png|pgm|ppm|pam  the form on standard output or a device (default pam)\n"
    "  without -o           <input name>-stereogram.png in the current folder\n"
    "\n"
    "Picture (the defaults are the viewer's picture):\n"
    "  --algorithm viewer|symmetric  how the dots are linked (default viewer): symmetric\n"
    "                       places the two dots of each point about it and links nothing\n"
    "                       for a point one eye cannot see (Thimbleby, Inglis and Witten)\n"
    "  --invert             inverted depth (bright is far), the viewer's default mode\n"
    "  --crosseyed          for cross-eyed viewing: the depth reversed\n"
    "  --seed N             seed of the dot generator, 0..4294967295 (default: the clock)\n"
    "  --dots grey|bw|colour  the dots' colours (default grey)\n"
    "  --texture FILE       take fresh dots from a tiled pattern image\n"
    "  --oversample N       depth in N times finer steps, whole dots kept, 1..8 (default 1)\n"
    "  --start left|centre  where the pattern starts (default: left for viewer, centre for\n"
    "                       symmetric); from the centre its distortion splits both ways\n"
    "  --smooth R           smooth the depth over R pixels each way first, 0..64 (default 0)\n"
    "\n"
    "Separations (one of three ways; the first is the viewer's default, the last the\n"
    "symmetric algorithm's):\n"
    "  --period P           the far plane's repeat width, 8..1024 (default 100); with\n"
    "                       --invert the far plane repeats closer (at 76 for the defaults)\n"
    "  --depth-div D        depth divisor, 2..64 (default 4): smaller is deeper\n"
    "  --near S1 --far S2   the near and far planes' separations in dots, 8..4096, S1 < S2\n"
    "  --dpi N              output pixels per inch, 10..9600 (default 96)\n"
    "  --eye-sep MM         eye separation in millimetres, 10..1000 (default 63.5)\n"
    "  --depth-of-field MU  how far the near plane stands before the far one, as a share\n"
    "                       of the far plane's depth behind the screen, 0 < MU < 1\n"
    "                       (default 1/3)\n"
    "  With E = eye separation x dpi, the far plane repeats at E/2 and the near one at\n"
    "  (1-MU)E/(2-MU): 120 and 96 pixels for the defaults.\n"
    "  Settings that repeat any dot less than 8 dots away are refused.\n"
    "\n"
    "Print and large screens:\n"
    "  --magnify N          every dot N x N pixels, 1..16 (default 1): the picture is N times\n"
    "                       the depth's size each way; --dpi counts its pixels, --period\n"
    "                       and --near/--far count dots\n"
    "  --guides [top|bottom|both]  two marks one far-plane separation apart, in a band\n"
    "                       above the picture (default), below it or both\n"
    "  --guide-size PX      the marks' width, 2..256 pixels (default: from the height)\n"
    "\n"
    "Animations (a video, a frame pattern or --sequence in; a video, an animated image or a\n"
    "folder out):\n"
    "  VIDEO                a depth video: anything FFmpeg reads (.mp4, .webm, .mkv, .mov,\n"
    "                       .avi, .apng, an animated GIF with an animation output)\n"
    "  PATTERN              numbered frames, as printf numbers them: depth/%05d.png\n"
    "  --sequence           the inputs are one sequence: files, folders (their files) and\n"
    "                       --files-from lists, in natural order (2.png before 10.png)\n"
    "  -o FILE.mp4|.webm|.mkv|.gif|.apng  H.264, VP9, lossless FFV1, animated GIF or PNG\n"
    "  -o DIR/              DIR/<name>-000001.png ... one PNG a frame\n"
    "  --fps R              frames a second (default: the video's, 24 for a sequence)\n"
    "  --frames A..B        only frames A to B, numbered from 1 (A.. and ..B too)\n"
    "  --motion fresh|stable  new dots in every frame (default), or dots that stay where\n"
    "                       nothing before them in their row changed depth\n"
    "  --quality Q          H.264's and VP9's constant quality, 0 (best)..51\n"
    "  --turntable N        the --model turned once about its vertical axis in N frames\n"
    "  Frame N of a fresh animation is the still picture of --seed S+N-1 for its depth.\n"
    "  A video's audio is copied where the output takes it.\n"
    "\n"
    "Running:\n"
    "  -j, --jobs N         pictures rendered at once, 1..1024 (default: one per core)\n"
    "  --memory SIZE        memory for the pictures under way, at least 16M: bytes, or a\n"
    "                       number with K, M, G or T (default: half of what is available);\n"
    "                       an animation's video encoders share it\n"
    "  -v, --verbose        say the seed and each file written\n"
    "  -h, --help           this text\n"
    "  --version            the program's version\n"
    "\n"
    "Short options may be bundled and take their values attached (-vj4, -oout.png).\n"
    "Exit status: 0 when every input was rendered, 1 when some failed, 2 for a usage error,\n"
    "128 + N when signal N ended the run.\n";

// 16 MiB, or 16777216 bytes, the least that --memory accepts. The error message in Apply and the
// help text both say 16M in words and must follow this value.
constexpr uint64_t kMinMemory = (uint64_t)16 << 20;

// Ties a row of kOptions to its case in Apply. A new option needs a value here, a row there and a
// case; without the case, Apply falls through to its last return and the option is accepted
// without effect.
enum class Id {
  kHelp,
  kVersion,
  kInvert,
  kCrosseyed,
  kGuides,
  kGuideSize,
  kAlgorithm,
  kNear,
  kFar,
  kDpi,
  kEyeSep,
  kDepthOfField,
  kMagnify,
  kStart,
  kSmooth,
  kVerbose,
  kViewerSize,
  kOutput,
  kBuiltin,
  kFilesFrom,
  kSeed,
  kDots,
  kTexture,
  kPeriod,
  kDepthDiv,
  kOversample,
  kJobs,
  kMemory,
  kFormat,
  kMotion,
  kSequence,
  kFps,
  kFrames,
  kQuality,
  kTurntable,
  kModel,
  kText,
  kFont,
  kSize,
  kView,
  kRoll,
  kFov,
  kZoom,
  kFloor,
  kHeight,
  kBevel,
  kDepthOut,
};

struct OptionInfo {
  const char* name;  // the long name, without "--"
  char letter;       // the short name, or 0
  // True when a value is required. The parser takes it from after "=", from the rest of a bundled
  // word or from the next word; when none is left, Apply receives null and words the error.
  bool takesValue;
  Id id;
  // For an option that takes none: the words it takes as its value, after "=" or as the
  // next word; null when it takes none at all.
  const char* const* optionalValues = nullptr;
};

// The null at the end is what stops OneOf and Words, which get no length. Apply treats a word
// other than "top" and "bottom" as "both", so a word added here needs its own test there.
const char* const kGuidePlaces[] = {"top", "bottom", "both", nullptr};

// Names and letters must be unique, since a search returns the first row that fits. Rows with
// optional words have takesValue false: the parser looks at optionalValues only in that case.
const OptionInfo kOptions[] = {
    {"help", 'h', false, Id::kHelp},
    {"version", 0, false, Id::kVersion},
    {"invert", 0, false, Id::kInvert},
    {"crosseyed", 0, false, Id::kCrosseyed},
    {"guides", 0, false, Id::kGuides, kGuidePlaces},
    {"guide-size", 0, true, Id::kGuideSize},
    {"algorithm", 0, true, Id::kAlgorithm},
    {"near", 0, true, Id::kNear},
    {"far", 0, true, Id::kFar},
    {"dpi", 0, true, Id::kDpi},
    {"eye-sep", 0, true, Id::kEyeSep},
    {"depth-of-field", 0, true, Id::kDepthOfField},
    {"magnify", 0, true, Id::kMagnify},
    {"start", 0, true, Id::kStart},
    {"smooth", 0, true, Id::kSmooth},
    {"verbose", 'v', false, Id::kVerbose},
    {"viewer-size", 0, false, Id::kViewerSize},
    {"output", 'o', true, Id::kOutput},
    {"builtin", 0, true, Id::kBuiltin},
    {"files-from", 0, true, Id::kFilesFrom},
    {"seed", 0, true, Id::kSeed},
    {"dots", 0, true, Id::kDots},
    {"texture", 0, true, Id::kTexture},
    {"period", 0, true, Id::kPeriod},
    {"depth-div", 0, true, Id::kDepthDiv},
    {"oversample", 0, true, Id::kOversample},
    {"jobs", 'j', true, Id::kJobs},
    {"memory", 0, true, Id::kMemory},
    {"format", 0, true, Id::kFormat},
    {"motion", 0, true, Id::kMotion},
    {"sequence", 0, false, Id::kSequence},
    {"fps", 0, true, Id::kFps},
    {"frames", 0, true, Id::kFrames},
    {"quality", 0, true, Id::kQuality},
    {"turntable", 0, true, Id::kTurntable},
    {"model", 0, true, Id::kModel},
    {"text", 0, true, Id::kText},
    {"font", 0, true, Id::kFont},
    {"size", 0, true, Id::kSize},
    {"view", 0, true, Id::kView},
    {"roll", 0, true, Id::kRoll},
    {"fov", 0, true, Id::kFov},
    {"zoom", 0, true, Id::kZoom},
    {"floor", 0, true, Id::kFloor},
    {"height", 0, true, Id::kHeight},
    {"bevel", 0, true, Id::kBevel},
    {"depth-out", 0, true, Id::kDepthOut},
};

// Only the whole name matches, so "--out" is not taken as short for "--output". The result points
// into the static table and stays valid; null means an unknown option.
const OptionInfo* ByName(const std::string& name) {
  for (const OptionInfo& s : kOptions)
    if (name == s.name) return &s;
  return nullptr;
}

// Rows with letter 0 have only a long name and are passed over, so they can never match a letter
// from the command line.
const OptionInfo* ByLetter(char letter) {
  for (const OptionInfo& s : kOptions)
    if (s.letter != 0 && letter == s.letter) return &s;
  return nullptr;
}

// Reads a whole decimal number within [min, max] and writes *value only on success. Signs, blanks
// or letters after the digits fail, because the end pointer must reach the end of the text: "12x"
// stops at the x, and a lone "-" converts nothing and stops at the minus.
bool ParseInt(const std::string& text, long min, long max, long* value) {
  if (text.empty() || text.size() > 20) return false;
  // strtol takes leading blanks and a plus sign; a number here is digits only.
  if (!(text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) return false;
  char* end = nullptr;
  // strtol reports overflow through errno but does not clear it on success, so an older error
  // would otherwise be mistaken for one of this number.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  *value = v;
  return true;
}

// Splits at the first x of either case and lets ParseInt judge both halves: "640x480" gives 640
// and 480, while "640x480x2" fails because its second half is "480x2". An empty half fails too,
// and the outputs are written only when both sides are good.
bool ParseSize(const std::string& text, int* w, int* h) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  long a = 0, b = 0;
  if (!ParseInt(text.substr(0, x), 1, kMaxBuiltinSide, &a) ||
      !ParseInt(text.substr(x + 1), 1, kMaxBuiltinSide, &b))
    return false;
  *w = (int)a;
  *h = (int)b;
  return true;
}

// Digits, then at most one of K, M, G, T (either case) for 2^10, 2^20, 2^30, 2^40.
bool ParseBytes(const std::string& text, uint64_t* bytes) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // Leaves room for exactly one character after the digits. "1.5G" is refused here, as its digits
  // end at the point and three characters follow. Twenty digits are enough for the largest 64-bit
  // number; the loop below catches those that are still too large.
  if (digits == 0 || digits > 20 || text.size() > digits + 1) return false;
  int shift = 0;
  if (text.size() == digits + 1) {
    switch (text[digits]) {
      case 'k':
      case 'K':
        shift = 10;
        break;
      case 'm':
      case 'M':
        shift = 20;
        break;
      case 'g':
      case 'G':
        shift = 30;
        break;
      case 't':
      case 'T':
        shift = 40;
        break;
      default:
        return false;
    }
  }
  uint64_t n = 0;
  for (size_t i = 0; i < digits; ++i) {
    const uint64_t digit = (uint64_t)(text[i] - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap round without a sign: n * 10
    // + digit fits exactly when n is at most (UINT64_MAX - digit) / 10.
    if (n > (UINT64_MAX - digit) / 10) return false;
    n = n * 10 + digit;
  }
  // The suffix can overflow a number that fitted by itself. With T the limit is UINT64_MAX >> 40,
  // or 16777215, so "16777216T", which would be 2^64, is refused instead of becoming 0.
  if (n > (UINT64_MAX >> shift)) return false;
  *bytes = n << shift;
  return true;
}

// Compares whole words, case included. A null list is taken as an empty one, so an option without
// optional words matches nothing.
bool OneOf(const char* const* words, const std::string& word) {
  for (; words != nullptr && *words != nullptr; ++words)
    if (word == *words) return true;
  return false;
}

// A number of digits with at most one decimal point ("63.5", ".5", "2."), or for
// `fractions` also two such numbers with a slash between ("1/3"), within [min, max] (or
// strictly between them when `open`).
bool ParseDecimal(const std::string& text, double min, double max, bool open, bool fractions,
                  double* value) {
  // Checks each character before strtod sees the text, because strtod would also take signs,
  // exponents, hexadecimal, "inf" and "nan". At least one digit is needed, so "." alone fails.
  auto plain = [](const std::string& t, double* v) {
    size_t digits = 0, points = 0;
    for (char c : t) {
      if (c >= '0' && c <= '9') {
        ++digits;
      } else if (c == '.') {
        ++points;
      } else {
        return false;
      }
    }
    if (digits == 0 || points > 1 || t.size() > 32) return false;
    *v = std::strtod(t.c_str(), nullptr);
    return true;
  };
  double v = 0;
  const size_t slash = text.find('/');
  if (slash != std::string::npos) {
    double a = 0, b = 0;
    // A second slash ends up in the right half, where `plain` refuses it, so "1/2/3" fails. The
    // divisor is tested last, once it has been read, and a zero one is refused before the
    // division.
    if (!fractions || !plain(text.substr(0, slash), &a) || !plain(text.substr(slash + 1), &b) ||
        b == 0)
      return false;
    v = a / b;
  } else if (!plain(text, &v)) {
    return false;
  }
  // The range is tested on the quotient, not on its two parts: with open limits 0 and 1, "1/3"
  // passes and "3/3" does not.
  if (open ? !(v > min && v < max) : !(v >= min && v <= max)) return false;
  *value = v;
  return true;
}

// A frame rate: a whole number, a decimal ("29.97") or a fraction ("30000/1001"), more
// than 0 and at most kMaxFps, as a fraction.
bool ParseRate(const std::string& text, int* num, int* den) {
  // A rate typed as a fraction is kept as typed, so 30000/1001 stays exact instead of being
  // rounded to thousandths like a decimal one.
  const size_t slash = text.find('/');
  if (slash != std::string::npos) {
    long a = 0, b = 0;
    // Both parts are at least 1, so the rate is above 0 and its divisor is never 0. Comparing a
    // with kMaxFps * b checks the upper limit without dividing.
    if (!ParseInt(text.substr(0, slash), 1, 1000000, &a) ||
        !ParseInt(text.substr(slash + 1), 1, 1000000, &b) || a > (long)kMaxFps * b)
      return false;
    *num = (int)a;
    *den = (int)b;
    return true;
  }
  double v = 0;
  if (!ParseDecimal(text, 0, kMaxFps, false, false, &v) || v <= 0) return false;
  // Rounds to thousandths: "29.97" becomes 29970/1000. A rate below half a thousandth, such as
  // 0.0004, rounds to 0 and is refused by the next test, as it would be a rate of no frames.
  long n = (long)(v * 1000 + 0.5), d = 1000;
  if (n == 0) return false;
  // Euclid's algorithm on copies of n and d. When the remainder reaches 0, `a` holds the greatest
  // common divisor and both numbers are divided by it, once: 29970 and 1000 give 10, hence
  // 2997/100, and "24" gives 24000/1000, hence 24/1.
  for (long a = n, b = d; b != 0;) {
    const long t = a % b;
    a = b;
    b = t;
    if (b == 0) {
      n /= a;
      d /= a;
    }
  }
  *num = (int)n;
  *den = (int)d;
  return true;
}

// "A..B", "A.." or "..B": frame numbers from 1, A <= B.
bool ParseFrames(const std::string& text, int64_t* first, int64_t* last) {
  // The split is at the first two dots, so "5...9" leaves ".9" as its second half, which ParseInt
  // refuses. A single number without dots is refused as well; one frame is written "7..7".
  const size_t dots = text.find("..");
  if (dots == std::string::npos) return false;
  const std::string a = text.substr(0, dots), b = text.substr(dots + 2);
  if (a.empty() && b.empty()) return false;
  // The defaults for a missing half. An open end is stored as 0, which cannot be mistaken for a
  // typed frame number because those start at 1: "5.." gives 5 and 0, "..9" gives 1 and 9.
  long from = 1, to = 0;
  if (!a.empty() && !ParseInt(a, 1, kMaxFrameNumber, &from)) return false;
  if (!b.empty() && (!ParseInt(b, 1, kMaxFrameNumber, &to) || to < from)) return false;
  *first = from;
  *last = to;
  return true;
}

// Writes limits as the help does, "8..1024", so that an error message follows its constants when
// they change.
std::string Range(int min, int max) {
  return std::to_string(min) + ".." + std::to_string(max);
}

// What the command line has said so far.
struct State {
  // Filled option by option; ParseOptions copies it out only for a run, help or version.
  Options o;
  // Needed because --dots grey sets the default value: the stored colour alone could not show that
  // --dots was used, and it must be refused beside --texture.
  bool dotsGiven = false;
  // Counts both "-" as an input and --files-from -, since they would read the same stream. More
  // than one is refused at the end.
  int stdinUses = 0;
  bool algorithmGiven = false;
  // Kept as text so that a message about mixed ways can name an option the user really typed.
  std::string periodGiven;    // the first of --period and --depth-div given, or empty
  std::string physicalGiven;  // the first of --dpi, --eye-sep and --depth-of-field
  // Two flags rather than one, so that either option without the other can be noticed.
  bool nearGiven = false, farGiven = false;
  bool guideSizeGiven = false;
  SceneGiven scene;
};

// "top, bottom or both".
std::string Words(const char* const* words) {
  std::string text;
  for (const char* const* w = words; *w != nullptr; ++w) {
    // Looks one word ahead: the separator before the last word is " or ", before the others ", ".
    if (w != words) text += w[1] == nullptr ? " or " : ", ";
    text += *w;
  }
  return text;
}

// Which of the three ways gives the separations, once the whole command line is read;
// empty, or the usage error's line for ways that are mixed or do not suit the algorithm.
std::string SettleSeparations(const State& st, DrawOptions* draw) {
  // Conflicts are looked for in a fixed order, and the first one found is the only one reported.
  // Either plane option alone counts as choosing this way, so the next test can ask for its
  // partner before the two values are compared.
  const bool planes = st.nearGiven || st.farGiven;
  if (planes && !(st.nearGiven && st.farGiven)) return "--near and --far go together";
  // Equal separations are refused too: 96 and 120 pass, 120 and 120 do not. The comparison has to
  // wait until both have been read, because each is only checked against its own range in Apply.
  if (planes && draw->nearSeparation >= draw->farSeparation)
    return "--near " + std::to_string(draw->nearSeparation) + " must be less than --far " +
           std::to_string(draw->farSeparation);
  if (planes && !st.periodGiven.empty())
    return "--near/--far and " + st.periodGiven + " exclude each other";
  if (planes && !st.physicalGiven.empty())
    return "--near/--far and " + st.physicalGiven + " exclude each other";
  if (!st.periodGiven.empty() && !st.physicalGiven.empty())
    return st.periodGiven + " and " + st.physicalGiven + " exclude each other";
  // The algorithm may be named after --period on the command line, so this cannot be tested while
  // the options are being read.
  if (draw->algorithm == Algorithm::kSymmetric && !st.periodGiven.empty())
    return "--algorithm symmetric takes its separations from --near/--far or --dpi, "
           "--eye-sep and --depth-of-field, not " +
           st.periodGiven;
  // Not about separations, but it also depends on two options and so waits for the end of the
  // command line.
  if (st.guideSizeGiven && !draw->guides) return "--guide-size needs --guides";
  // The tests above leave at most one way in use, so the order here settles only the defaults:
  // with none of them given, the symmetric algorithm takes the physical way and the viewer's the
  // period.
  if (planes) {
    draw->separations = SeparationSource::kPlanes;
  } else if (!st.physicalGiven.empty() || draw->algorithm == Algorithm::kSymmetric) {
    draw->separations = SeparationSource::kPhysical;
  } else {
    draw->separations = SeparationSource::kPeriod;
  }
  return std::string();
}

// Carries out one option; `value` is null for an option that takes none, or when its value
// is missing. Empty, or the usage error's line.
std::string Apply(Id id, const std::string* value, State* st) {
  // Options are stored as they come, so a repeated one usually replaces the earlier value, while
  // inputs and lists add up. What one option rules out for another is not tested here but after
  // the last word.
  Options& o = st->o;
  long n = 0;
  switch (id) {
    case Id::kHelp:
    case Id::kVersion:
      return std::string();  // the caller stops at these
    case Id::kInvert:
      o.draw.invert = true;
      return std::string();
    case Id::kCrosseyed:
      o.draw.crosseyed = true;
      return std::string();
    case Id::kGuides:
      o.draw.guides = true;
      // No value means the top. The parser has already checked the word against kGuidePlaces, so
      // what is neither "top" nor "bottom" can only be "both".
      o.draw.guidePlace = value == nullptr || *value == "top" ? GuidePlace::kTop
                          : *value == "bottom"                ? GuidePlace::kBottom
                                                              : GuidePlace::kBoth;
      return std::string();
    case Id::kGuideSize:
      if (value == nullptr || !ParseInt(*value, kMinGuideSize, kMaxGuideSize, &n))
        return "--guide-size needs a number " + Range(kMinGuideSize, kMaxGuideSize);
      o.draw.guideSize = (int)n;
      st->guideSizeGiven = true;
      return std::string();
    case Id::kAlgorithm:
      if (value == nullptr) return "--algorithm needs viewer or symmetric";
      if (*value == "viewer") {
        o.draw.algorithm = Algorithm::kViewer;
      } else if (*value == "symmetric") {
        o.draw.algorithm = Algorithm::kSymmetric;
      } else {
        return "--algorithm needs viewer or symmetric, not '" + *value + "'";
      }
      st->algorithmGiven = true;
      return std::string();
    case Id::kNear:
    case Id::kFar: {
      // The two options share one case; the id picks the name for the message and, below, the
      // field and the flag to set.
      const char* name = id == Id::kNear ? "--near" : "--far";
      if (value == nullptr || !ParseInt(*value, kMinPlaneSeparation, kMaxPlaneSeparation, &n))
        return std::string(name) + " needs a number " +
               Range(kMinPlaneSeparation, kMaxPlaneSeparation);
      (id == Id::kNear ? o.draw.nearSeparation : o.draw.farSeparation) = (int)n;
      (id == Id::kNear ? st->nearGiven : st->farGiven) = true;
      return std::string();
    }
    case Id::kDpi:
      if (value == nullptr || !ParseInt(*value, kMinDpi, kMaxDpi, &n))
        return "--dpi needs a number " + Range(kMinDpi, kMaxDpi);
      o.draw.dpi = (int)n;
      // Only the first physical option is remembered, for messages; a later --eye-sep still stores
      // its value but leaves this name alone.
      if (st->physicalGiven.empty()) st->physicalGiven = "--dpi";
      return std::string();
    case Id::kEyeSep: {
      double mm = 0;
      // Takes decimals such as 63.5 but no fractions, and both limits are allowed values. The
      // message prints the limits cut to whole numbers.
      if (value == nullptr ||
          !ParseDecimal(*value, kMinEyeSeparationMm, kMaxEyeSeparationMm, false, false, &mm))
        return "--eye-sep needs millimetres, " +
               Range((int)kMinEyeSeparationMm, (int)kMaxEyeSeparationMm);
      o.draw.eyeSeparationMm = mm;
      if (st->physicalGiven.empty()) st->physicalGiven = "--eye-sep";
      return std::string();
    }
    case Id::kDepthOfField: {
      double mu = 0;
      // The limits themselves are excluded, so 0 and 1 fail, and fractions are allowed: "1/3" is
      // stored as the nearest double.
      if (value == nullptr || !ParseDecimal(*value, 0, 1, true, true, &mu))
        return "--depth-of-field needs a number between 0 and 1, such as 0.33 or 1/3";
      o.draw.depthOfField = mu;
      if (st->physicalGiven.empty()) st->physicalGiven = "--depth-of-field";
      return std::string();
    }
    case Id::kMagnify:
      if (value == nullptr || !ParseInt(*value, 1, kMaxMagnify, &n))
        return "--magnify needs a number " + Range(1, kMaxMagnify);
      o.draw.magnify = (int)n;
      return std::string();
    case Id::kStart:
      if (value == nullptr) return "--start needs left or centre";
      if (*value == "left") {
        o.draw.start = Start::kLeft;
      } else if (*value == "centre" || *value == "center") {
        o.draw.start = Start::kCentre;
      } else {
        return "--start needs left or centre, not '" + *value + "'";
      }
      return std::string();
    case Id::kSmooth:
      if (value == nullptr || !ParseInt(*value, 0, kMaxSmooth, &n))
        return "--smooth needs a number " + Range(0, kMaxSmooth);
      o.draw.smooth = (int)n;
      return std::string();
    case Id::kVerbose:
      o.verbose = true;
      return std::string();
    case Id::kViewerSize:
      o.viewerSize = true;
      return std::string();
    case Id::kOutput:
      if (value == nullptr || value->empty()) return "-o needs an output";
      // Unlike --dpi or --seed, a second output does not replace the first: it is refused. The
      // empty string marks that none was given, which is why an empty value is turned away first.
      if (!o.output.empty()) return "-o given twice";
      o.output = *value;
      return std::string();
    case Id::kBuiltin: {
      InputSpec in;
      in.kind = InputSpec::kBuiltin;
      if (value == nullptr || !ParseSize(*value, &in.width, &in.height))
        return "--builtin needs WxH, each " + Range(1, kMaxBuiltinSide);
      in.path = *value;
      // Appended like a file name, so built-in maps keep their place among the inputs typed before
      // and after them.
      o.inputs.push_back(in);
      return std::string();
    }
    case Id::kFilesFrom:
      if (value == nullptr || value->empty()) return "--files-from needs a file";
      // Only counted here. The list is not opened while options are parsed, so a usage error
      // further on is reported without waiting for standard input.
      if (*value == "-") ++st->stdinUses;
      o.filesFrom.push_back(*value);
      return std::string();
    case Id::kSeed:
      // The limit is 2^32 - 1, so the cast to 32 bits below loses nothing. The lower limit is what
      // refuses "-1", which ParseInt can read.
      if (value == nullptr || !ParseInt(*value, 0, 4294967295L, &n))
        return "--seed needs a number 0..4294967295";
      // Tells the program not to take a seed from the clock; the seed's value cannot show this, as
      // 0 is a seed like the others.
      o.draw.seeded = true;
      o.draw.seed = (uint32_t)n;
      return std::string();
    case Id::kDots:
      if (value == nullptr) return "--dots needs grey, bw or colour";
      if (*value == "grey" || *value == "gray") {
        o.draw.dots = Dots::kGrey;
      } else if (*value == "bw") {
        o.draw.dots = Dots::kBlackWhite;
      } else if (*value == "colour" || *value == "color") {
        o.draw.dots = Dots::kColour;
      } else {
        return "--dots needs grey, bw or colour, not '" + *value + "'";
      }
      st->dotsGiven = true;
      return std::string();
    case Id::kTexture:
      if (value == nullptr || value->empty()) return "--texture needs an image file";
      o.draw.texture = *value;
      return std::string();
    case Id::kPeriod:
      if (value == nullptr || !ParseInt(*value, kMinPeriod, kMaxPeriod, &n))
        return "--period needs a number " + Range(kMinPeriod, kMaxPeriod);
      o.draw.period = (int)n;
      if (st->periodGiven.empty()) st->periodGiven = "--period";
      return std::string();
    case Id::kDepthDiv:
      // 1 is taken here so that its refusal, with the others that give separations too
      // short to see, says why (it never gives a usable picture).
      if (value == nullptr || !ParseInt(*value, 1, kMaxDepthDiv, &n))
        return "--depth-div needs a number " + Range(kMinDepthDiv, kMaxDepthDiv);
      o.draw.depthDiv = (int)n;
      if (st->periodGiven.empty()) st->periodGiven = "--depth-div";
      return std::string();
    case Id::kOversample:
      if (value == nullptr || !ParseInt(*value, 1, kMaxOversample, &n))
        return "--oversample needs a number " + Range(1, kMaxOversample);
      o.draw.oversample = (int)n;
      return std::string();
    case Id::kMotion:
      if (value == nullptr) return "--motion needs fresh or stable";
      if (*value == "fresh") {
        o.animation.motion = Motion::kFresh;
      } else if (*value == "stable") {
        o.animation.motion = Motion::kStable;
      } else {
        return "--motion needs fresh or stable, not '" + *value + "'";
      }
      return std::string();
    case Id::kSequence:
      o.animation.sequence = true;
      return std::string();
    case Id::kFps:
      if (value == nullptr || !ParseRate(*value, &o.animation.rateNum, &o.animation.rateDen))
        return "--fps needs frames a second, more than 0 and at most " + std::to_string(kMaxFps) +
               " (24, 29.97 or 30000/1001)";
      return std::string();
    case Id::kFrames:
      if (value == nullptr || !ParseFrames(*value, &o.animation.firstFrame, &o.animation.lastFrame))
        return "--frames needs A..B, A.. or ..B, frame numbers from 1 with A <= B";
      return std::string();
    case Id::kQuality:
      if (value == nullptr || !ParseInt(*value, 0, kMaxQuality, &n))
        return "--quality needs a number " + Range(0, kMaxQuality);
      o.animation.quality = (int)n;
      return std::string();
    case Id::kTurntable:
      if (value == nullptr || !ParseInt(*value, kMinTurntable, kMaxTurntable, &n))
        return "--turntable needs a number of frames " + Range(kMinTurntable, kMaxTurntable);
      o.animation.turntable = (int)n;
      return std::string();
    case Id::kJobs:
      if (value == nullptr || !ParseInt(*value, 1, kMaxJobs, &n))
        return "--jobs needs a number " + Range(1, kMaxJobs);
      o.jobs = (int)n;
      return std::string();
    case Id::kMemory: {
      uint64_t bytes = 0;
      // A size without a suffix counts bytes, so "16" is far too small and is refused, while "16M"
      // is exactly the least allowed.
      if (value == nullptr || !ParseBytes(*value, &bytes) || bytes < kMinMemory)
        return "--memory needs a size of at least 16M: bytes, or a number with K, M, G or T";
      o.memoryBudget = bytes;
      return std::string();
    }
    case Id::kFormat:
      // Checks the word alone. Whether pgm suits the picture depends on --dots and --texture,
      // which may still follow, so ParseOptions tests that at the end.
      if (value == nullptr) return "--format needs png, pgm, ppm or pam";
      if (*value == "png") {
        o.format = StreamForm::kPng;
      } else if (*value == "pgm") {
        o.format = StreamForm::kPgm;
      } else if (*value == "ppm") {
        o.format = StreamForm::kPpm;
      } else if (*value == "pam") {
        o.format = StreamForm::kPam;
      } else {
        return "--format needs png, pgm, ppm or pam, not '" + *value + "'";
      }
      return std::string();
    case Id::kModel:
    case Id::kText:
    case Id::kFont:
    case Id::kSize:
    case Id::kView:
    case Id::kRoll:
    case Id::kFov:
    case Id::kZoom:
    case Id::kFloor:
    case Id::kHeight:
    case Id::kBevel:
    case Id::kDepthOut:
      // The scene's options are handled by ApplySceneOption, which knows them by their long names;
      // the table turns the id back into that name. A new one needs its label in the list above as
      // well as its row in kOptions.
      for (const OptionInfo& info : kOptions)
        if (info.id == id) return ApplySceneOption(info.name, value, &o, &st->scene);
      return std::string();
  }
  return std::string();
}

}  // namespace

// Returns the exit status for usage errors, so that a caller can print and leave in one statement.
int SayUsageError(const std::string& why) {
  std::fprintf(stderr, "plexidoscope-render: %s\n%s", why.c_str(), UsageText());
  return 2;
}

const char* UsageText() {
  return kUsage;
}
const char* HelpText() {
  return kHelp;
}

// Writes *options for a run, help or version and *error for a usage error, never both. The walk
// stops at the first mistake, so a wrong option before --help is reported and one after it is not
// seen.
ParseResult ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  State st;
  bool optionsEnded = false;
  auto fail = [error](const std::string& why) {
    *error = why;
    return ParseResult::kUsageError;
  };
  // Help and version answer at once, whatever follows them.
  auto stopsHere = [&](Id id, ParseResult* result) {
    // Called before Apply for both long and short options, so Apply never has to act on these two
    // ids.
    if (id != Id::kHelp && id != Id::kVersion) return false;
    *options = st.o;
    *result = id == Id::kHelp ? ParseResult::kHelp : ParseResult::kVersion;
    return true;
  };

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Once "--" has been passed, each word is an input, even one that starts with a dash. This
    // test also makes sure that the code below sees a dash followed by at least one more
    // character.
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      InputSpec in;
      // After "--" a lone "-" is a file of that name, so it is not counted as a use of standard
      // input.
      if (arg == "-" && !optionsEnded) {
        in.kind = InputSpec::kStdin;
        ++st.stdinUses;
      } else {
        in.path = arg;
      }
      // An empty word often comes from an unset shell variable in quotes; it is refused here
      // rather than kept as a path.
      if (in.kind == InputSpec::kFile && arg.empty()) return fail("an empty input name");
      st.o.inputs.push_back(in);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    ParseResult stop;
    if (arg[1] == '-') {
      // "--name", "--name=value" or "--name value".
      const size_t eq = arg.find('=');
      // Only the first "=" splits the word. For "--seed=5" it stands at 6, so 4 characters from
      // position 2 give "seed"; "--text=a=b" keeps "a=b" as its value.
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const OptionInfo* option = ByName(name);
      if (option == nullptr) return fail("unknown option '--" + name + "'");
      std::string value;
      // Null means that no value was found, which differs from an empty one as in "--output=". It
      // points at `value`, which lives for this round only, so whoever receives it must copy the
      // text.
      const std::string* given = nullptr;
      if (!option->takesValue && option->optionalValues != nullptr) {
        // A value after "=", or the next word when it is one of the option's words (a file
        // of that name is then written ./top).
        if (eq != std::string::npos) {
          value = arg.substr(eq + 1);
          // An attached word must be one of the list, so "--guides=" with nothing after it is an
          // error and not the default place.
          if (!OneOf(option->optionalValues, value))
            return fail("--" + name + " takes " + Words(option->optionalValues) + ", not '" +
                        value + "'");
          given = &value;
        } else if (i + 1 < argc && !optionsEnded && OneOf(option->optionalValues, argv[i + 1])) {
          // Moving i on keeps the word from being read again as an input. A next word outside the
          // list is left where it is, so "--guides depth.png" still has depth.png as its input.
          value = argv[++i];
          given = &value;
        }
      } else if (!option->takesValue) {
        if (eq != std::string::npos) return fail("--" + name + " takes no value");
      } else if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        given = &value;
      } else if (i + 1 < argc) {
        // The next word is taken whatever it looks like, which lets "--output -" and "--view
        // -30,10" work; it also means that "--seed --invert" takes "--invert" as the seed and
        // fails on it.
        value = argv[++i];
        given = &value;
      }
      // Comes after the value has been looked at, so "--help=x" is refused as an option that takes
      // no value instead of showing the help.
      if (stopsHere(option->id, &stop)) return stop;
      const std::string why = Apply(option->id, given, &st);
      if (!why.empty()) return fail(why);
      continue;
    }
    // Short options, bundled: flags one after another, and an option that takes a value
    // takes the rest of the word, or the next word when the rest is empty.
    for (size_t c = 1; c < arg.size(); ++c) {
      // For "-vj4", c = 1 finds v, which takes nothing, and c = 2 finds j, whose value is the
      // remaining "4".
      const OptionInfo* option = ByLetter(arg[c]);
      if (option == nullptr) return fail("unknown option '-" + std::string(1, arg[c]) + "'");
      if (stopsHere(option->id, &stop)) return stop;
      std::string value;
      const std::string* given = nullptr;
      if (option->takesValue) {
        if (c + 1 < arg.size()) {
          // The rest is taken as it stands: there is no "=" form for letters, so "-j=4" passes
          // "=4" on, and that is not a number.
          value = arg.substr(c + 1);
          given = &value;
        } else if (i + 1 < argc) {
          value = argv[++i];
          given = &value;
        }
      }
      const std::string why = Apply(option->id, given, &st);
      if (!why.empty()) return fail(why);
      // The value used up the rest of this word, or the next one, so the remaining characters must
      // not be read as more letters.
      if (option->takesValue) break;
    }
  }

  // A reference, not a copy: what SettleSeparations writes into st.o.draw below is seen through
  // `o` by the checks that follow and by the final copy.
  const Options& o = st.o;
  // A list counts as input although it may hold no paths; whether it does is known only once it is
  // read, after parsing.
  if (o.inputs.empty() && o.filesFrom.empty()) return fail("no input");
  if (st.stdinUses > 1) return fail("standard input can be read only once");
  if (st.dotsGiven && !o.draw.texture.empty())
    return fail("--dots and --texture exclude each other");
  // A texture makes the picture count as colour whatever the pattern looks like, since the image
  // is not opened here.
  const bool colour = !o.draw.texture.empty() || o.draw.dots == Dots::kColour;
  if (colour && o.format == StreamForm::kPgm)
    return fail("a colour picture needs --format png, ppm or pam, not pgm");
  // Comes before UnusableSettings, which is handed the same DrawOptions and needs the way of
  // separation settled in them.
  const std::string geometry = SettleSeparations(st, &st.o.draw);
  if (!geometry.empty()) return fail(geometry);
  const std::string unusable = UnusableSettings(o.draw);
  if (!unusable.empty()) return fail(unusable);
  const std::string scene = SettleSceneOptions(o, st.scene);
  if (!scene.empty()) return fail(scene);
  *options = o;
  return ParseResult::kRun;
}

}  // namespace render
