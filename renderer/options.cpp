#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
    "Turns depth images (bright is near) into random-dot stereograms, exactly as the\n"
    "Plexidoscope viewer draws them.\n"
    "\n"
    "Inputs:\n"
    "  FILE                 a depth image (PNG, BMP, JPEG, GIF, PAM, ...)\n"
    "  -                    one image from standard input (PNG or binary PGM/PPM/PAM)\n"
    "  --builtin WxH        the viewer's built-in depth map at W x H pixels\n"
    "  --files-from FILE    one input path a line (FILE may be -)\n"
    "\n"
    "Output:\n"
    "  -o FILE              FILE.png, .pgm, .ppm or .pam\n"
    "  -o DIR               DIR/<input name>.png for each input (DIR must exist)\n"
    "  -o -                 PAM on standard output (one input only)\n"
    "  without -o           <input name>-stereogram.png in the current folder\n"
    "\n"
    "Picture (the defaults are the viewer's picture):\n"
    "  --invert             inverted depth (bright is far), the viewer's default mode\n"
    "  --seed N             seed of the dot generator (default: from the clock)\n"
    "  --dots grey|bw|colour  the dots' colours (default grey)\n"
    "  --texture FILE       take fresh dots from a tiled pattern image\n"
    "  --period P           repeat width in pixels, 8..1024 (default 100)\n"
    "  --depth-div D        depth divisor, 1..64 (default 4)\n"
    "  --oversample N       draw at N times the width and average down, 1..8 (default 1)\n"
    "  --guides             two dots above the picture, one period apart\n"
    "\n"
    "Running:\n"
    "  -j, --jobs N         pictures rendered at once (default: one per core)\n"
    "  -v, --verbose        say the seed and each file written\n"
    "  -h, --help           this text\n"
    "  --version            the program's version\n"
    "\n"
    "Exit status: 0 when every input was rendered, 1 when some failed, 2 for a usage error.\n";

bool ParseInt(const std::string& text, long min, long max, long* value) {
  if (text.empty() || text.size() > 20) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  // strtol takes leading blanks and a plus sign; a number here is digits only.
  if (!(text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) return false;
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

}  // namespace

const char* UsageText() {
  return kUsage;
}
const char* HelpText() {
  return kHelp;
}

ParseResult ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  Options o;
  bool optionsEnded = false;
  bool dotsGiven = false;
  int stdinUses = 0;
  auto fail = [error](const std::string& why) {
    *error = why;
    return ParseResult::kUsageError;
  };

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      InputSpec in;
      if (arg == "-" && !optionsEnded) {
        in.kind = InputSpec::kStdin;
        ++stdinUses;
      } else {
        in.path = arg;
      }
      if (in.kind == InputSpec::kFile && arg.empty()) return fail("an empty input name");
      o.inputs.push_back(in);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "--name=value" or "--name value"; short options take the next word.
    std::string name = arg;
    std::string value;
    bool inlineValue = false;
    if (arg.compare(0, 2, "--") == 0) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        inlineValue = true;
      }
    }
    auto takeValue = [&](std::string* out) {
      if (inlineValue) {
        *out = value;
        return true;
      }
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    auto flag = [&]() { return !inlineValue; };

    std::string v;
    long n = 0;
    if (name == "-h" || name == "--help") {
      *options = o;
      return ParseResult::kHelp;
    } else if (name == "--version") {
      *options = o;
      return ParseResult::kVersion;
    } else if (name == "--invert" && flag()) {
      o.draw.invert = true;
    } else if (name == "--guides" && flag()) {
      o.draw.guides = true;
    } else if ((name == "-v" || name == "--verbose") && flag()) {
      o.verbose = true;
    } else if (name == "-o" || name == "--output") {
      if (!takeValue(&v)) return fail("-o needs an output");
      if (v.empty()) return fail("-o needs an output");
      if (!o.output.empty()) return fail("-o given twice");
      o.output = v;
    } else if (name == "--builtin") {
      InputSpec in;
      in.kind = InputSpec::kBuiltin;
      if (!takeValue(&v) || !ParseSize(v, &in.width, &in.height))
        return fail("--builtin needs WxH, each 1.." + std::to_string(kMaxBuiltinSide));
      in.path = v;
      o.inputs.push_back(in);
    } else if (name == "--files-from") {
      if (!takeValue(&v) || v.empty()) return fail("--files-from needs a file");
      if (v == "-") ++stdinUses;
      o.filesFrom.push_back(v);
    } else if (name == "--seed") {
      if (!takeValue(&v) || !ParseInt(v, 0, 4294967295L, &n))
        return fail("--seed needs a number 0..4294967295");
      o.draw.seeded = true;
      o.draw.seed = (uint32_t)n;
    } else if (name == "--dots") {
      if (!takeValue(&v)) return fail("--dots needs grey, bw or colour");
      if (v == "grey" || v == "gray") {
        o.draw.dots = Dots::kGrey;
      } else if (v == "bw") {
        o.draw.dots = Dots::kBlackWhite;
      } else if (v == "colour" || v == "color") {
        o.draw.dots = Dots::kColour;
      } else {
        return fail("--dots needs grey, bw or colour, not '" + v + "'");
      }
      dotsGiven = true;
    } else if (name == "--texture") {
      if (!takeValue(&v) || v.empty()) return fail("--texture needs an image file");
      o.draw.texture = v;
    } else if (name == "--period") {
      if (!takeValue(&v) || !ParseInt(v, kMinPeriod, kMaxPeriod, &n))
        return fail("--period needs a number " + std::to_string(kMinPeriod) + ".." +
                    std::to_string(kMaxPeriod));
      o.draw.period = (int)n;
    } else if (name == "--depth-div") {
      if (!takeValue(&v) || !ParseInt(v, 1, kMaxDepthDiv, &n))
        return fail("--depth-div needs a number 1.." + std::to_string(kMaxDepthDiv));
      o.draw.depthDiv = (int)n;
    } else if (name == "--oversample") {
      if (!takeValue(&v) || !ParseInt(v, 1, kMaxOversample, &n))
        return fail("--oversample needs a number 1.." + std::to_string(kMaxOversample));
      o.draw.oversample = (int)n;
    } else if (name == "-j" || name == "--jobs") {
      if (!takeValue(&v) || !ParseInt(v, 1, kMaxJobs, &n))
        return fail("--jobs needs a number 1.." + std::to_string(kMaxJobs));
      o.jobs = (int)n;
    } else {
      return fail("unknown option '" + arg + "'");
    }
  }

  if (o.inputs.empty() && o.filesFrom.empty()) return fail("no input");
  if (stdinUses > 1) return fail("standard input can be read only once");
  if (dotsGiven && !o.draw.texture.empty()) return fail("--dots and --texture exclude each other");
  *options = o;
  return ParseResult::kRun;
}

}  // namespace render
