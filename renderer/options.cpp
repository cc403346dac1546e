#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "settings_check.h"

namespace render {

namespace {

const char kUsage[] =
    "usage: plexidoscope-render [OPTIONS] INPUT... [-o OUTPUT]\n"
    "       plexidoscope-render --builtin WxH -o out.png\n"
    "       find DIR -name '*.png' | plexidoscope-render --files-from - -o OUTDIR\n"
    "Try 'plexidoscope-render --help' for more.\n";

const char kHelp[] =
    "usage: plexidoscope-render [OPTIONS] INPUT... [-o OUTPUT]\n"
    "\n"
    "Turns depth images (bright is near) into random-dot stereograms with the Plexidoscope\n"
    "viewer's pass. With no picture options but --invert (the viewer's default mode), the\n"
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
    "\n"
    "Output:\n"
    "  -o, --output FILE    FILE.png, .pgm, .ppm or .pam\n"
    "  -o, --output DIR     DIR/<input name>.png for each input (DIR must exist)\n"
    "  -o -                 the picture on standard output (one input only)\n"
    "  --format png|pgm|ppm|pam  the form on standard output or a device (default pam)\n"
    "  without -o           <input name>-stereogram.png in the current folder\n"
    "\n"
    "Picture (the defaults are the viewer's picture):\n"
    "  --invert             inverted depth (bright is far), the viewer's default mode\n"
    "  --seed N             seed of the dot generator, 0..4294967295 (default: the clock)\n"
    "  --dots grey|bw|colour  the dots' colours (default grey)\n"
    "  --texture FILE       take fresh dots from a tiled pattern image\n"
    "  --period P           the far plane's repeat width, 8..1024 (default 100); with\n"
    "                       --invert the far plane repeats closer (at 76 for the defaults)\n"
    "  --depth-div D        depth divisor, 2..64 (default 4): smaller is deeper\n"
    "  --oversample N       depth in N times finer steps, whole dots kept, 1..8 (default 1)\n"
    "  --guides             two dots above the picture, one period apart\n"
    "  Settings that repeat any dot less than 8 pixels away are refused.\n"
    "\n"
    "Running:\n"
    "  -j, --jobs N         pictures rendered at once, 1..1024 (default: one per core)\n"
    "  --memory SIZE        memory for the pictures under way, at least 16M: bytes, or a\n"
    "                       number with K, M, G or T (default: half of what is available)\n"
    "  -v, --verbose        say the seed and each file written\n"
    "  -h, --help           this text\n"
    "  --version            the program's version\n"
    "\n"
    "Short options may be bundled and take their values attached (-vj4, -oout.png).\n"
    "Exit status: 0 when every input was rendered, 1 when some failed, 2 for a usage error,\n"
    "128 + N when signal N ended the run.\n";

constexpr uint64_t kMinMemory = (uint64_t)16 << 20;

enum class Id {
  kHelp,
  kVersion,
  kInvert,
  kGuides,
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
};

struct Spec {
  const char* name;  // the long name, without "--"
  char letter;       // the short name, or 0
  bool takesValue;
  Id id;
};

const Spec kSpecs[] = {
    {"help", 'h', false, Id::kHelp},
    {"version", 0, false, Id::kVersion},
    {"invert", 0, false, Id::kInvert},
    {"guides", 0, false, Id::kGuides},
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
};

const Spec* ByName(const std::string& name) {
  for (const Spec& s : kSpecs)
    if (name == s.name) return &s;
  return nullptr;
}

const Spec* ByLetter(char letter) {
  for (const Spec& s : kSpecs)
    if (s.letter != 0 && letter == s.letter) return &s;
  return nullptr;
}

bool ParseInt(const std::string& text, long min, long max, long* value) {
  if (text.empty() || text.size() > 20) return false;
  // strtol takes leading blanks and a plus sign; a number here is digits only.
  if (!(text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  *value = v;
  return true;
}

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
    if (n > (UINT64_MAX - digit) / 10) return false;
    n = n * 10 + digit;
  }
  if (n > (UINT64_MAX >> shift)) return false;
  *bytes = n << shift;
  return true;
}

std::string Range(int min, int max) {
  return std::to_string(min) + ".." + std::to_string(max);
}

// What the command line has said so far.
struct State {
  Options o;
  bool dotsGiven = false;
  int stdinUses = 0;
};

// Carries out one option; `value` is null for an option that takes none, or when its value
// is missing. Empty, or the usage error's line.
std::string Apply(Id id, const std::string* value, State* st) {
  Options& o = st->o;
  long n = 0;
  switch (id) {
    case Id::kHelp:
    case Id::kVersion:
      return std::string();  // the caller stops at these
    case Id::kInvert:
      o.draw.invert = true;
      return std::string();
    case Id::kGuides:
      o.draw.guides = true;
      return std::string();
    case Id::kVerbose:
      o.verbose = true;
      return std::string();
    case Id::kViewerSize:
      o.viewerSize = true;
      return std::string();
    case Id::kOutput:
      if (value == nullptr || value->empty()) return "-o needs an output";
      if (!o.output.empty()) return "-o given twice";
      o.output = *value;
      return std::string();
    case Id::kBuiltin: {
      InputSpec in;
      in.kind = InputSpec::kBuiltin;
      if (value == nullptr || !ParseSize(*value, &in.width, &in.height))
        return "--builtin needs WxH, each " + Range(1, kMaxBuiltinSide);
      in.path = *value;
      o.inputs.push_back(in);
      return std::string();
    }
    case Id::kFilesFrom:
      if (value == nullptr || value->empty()) return "--files-from needs a file";
      if (*value == "-") ++st->stdinUses;
      o.filesFrom.push_back(*value);
      return std::string();
    case Id::kSeed:
      if (value == nullptr || !ParseInt(*value, 0, 4294967295L, &n))
        return "--seed needs a number 0..4294967295";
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
      return std::string();
    case Id::kDepthDiv:
      // 1 is taken here so that its refusal, with the others that give separations too
      // short to see, says why (it never gives a usable picture).
      if (value == nullptr || !ParseInt(*value, 1, kMaxDepthDiv, &n))
        return "--depth-div needs a number " + Range(kMinDepthDiv, kMaxDepthDiv);
      o.draw.depthDiv = (int)n;
      return std::string();
    case Id::kOversample:
      if (value == nullptr || !ParseInt(*value, 1, kMaxOversample, &n))
        return "--oversample needs a number " + Range(1, kMaxOversample);
      o.draw.oversample = (int)n;
      return std::string();
    case Id::kJobs:
      if (value == nullptr || !ParseInt(*value, 1, kMaxJobs, &n))
        return "--jobs needs a number " + Range(1, kMaxJobs);
      o.jobs = (int)n;
      return std::string();
    case Id::kMemory: {
      uint64_t bytes = 0;
      if (value == nullptr || !ParseBytes(*value, &bytes) || bytes < kMinMemory)
        return "--memory needs a size of at least 16M: bytes, or a number with K, M, G or T";
      o.memoryBudget = bytes;
      return std::string();
    }
    case Id::kFormat:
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
  }
  return std::string();
}

}  // namespace

const char* UsageText() {
  return kUsage;
}
const char* HelpText() {
  return kHelp;
}

ParseResult ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  State st;
  bool optionsEnded = false;
  auto fail = [error](const std::string& why) {
    *error = why;
    return ParseResult::kUsageError;
  };
  // Help and version answer at once, whatever follows them.
  auto stopsHere = [&](Id id, ParseResult* result) {
    if (id != Id::kHelp && id != Id::kVersion) return false;
    *options = st.o;
    *result = id == Id::kHelp ? ParseResult::kHelp : ParseResult::kVersion;
    return true;
  };

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      InputSpec in;
      if (arg == "-" && !optionsEnded) {
        in.kind = InputSpec::kStdin;
        ++st.stdinUses;
      } else {
        in.path = arg;
      }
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
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const Spec* spec = ByName(name);
      if (spec == nullptr) return fail("unknown option '--" + name + "'");
      std::string value;
      const std::string* given = nullptr;
      if (!spec->takesValue) {
        if (eq != std::string::npos) return fail("--" + name + " takes no value");
      } else if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        given = &value;
      } else if (i + 1 < argc) {
        value = argv[++i];
        given = &value;
      }
      if (stopsHere(spec->id, &stop)) return stop;
      const std::string why = Apply(spec->id, given, &st);
      if (!why.empty()) return fail(why);
      continue;
    }
    // Short options, bundled: flags one after another, and an option that takes a value
    // takes the rest of the word, or the next word when the rest is empty.
    for (size_t c = 1; c < arg.size(); ++c) {
      const Spec* spec = ByLetter(arg[c]);
      if (spec == nullptr) return fail("unknown option '-" + std::string(1, arg[c]) + "'");
      if (stopsHere(spec->id, &stop)) return stop;
      std::string value;
      const std::string* given = nullptr;
      if (spec->takesValue) {
        if (c + 1 < arg.size()) {
          value = arg.substr(c + 1);
          given = &value;
        } else if (i + 1 < argc) {
          value = argv[++i];
          given = &value;
        }
      }
      const std::string why = Apply(spec->id, given, &st);
      if (!why.empty()) return fail(why);
      if (spec->takesValue) break;
    }
  }

  const Options& o = st.o;
  if (o.inputs.empty() && o.filesFrom.empty()) return fail("no input");
  if (st.stdinUses > 1) return fail("standard input can be read only once");
  if (st.dotsGiven && !o.draw.texture.empty())
    return fail("--dots and --texture exclude each other");
  const bool colour = !o.draw.texture.empty() || o.draw.dots == Dots::kColour;
  if (colour && o.format == StreamForm::kPgm)
    return fail("a colour picture needs --format png, ppm or pam, not pgm");
  const std::string unusable = UnusableSettings(o.draw);
  if (!unusable.empty()) return fail(unusable);
  *options = o;
  return ParseResult::kRun;
}

}  // namespace render
