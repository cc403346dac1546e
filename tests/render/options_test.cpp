// The renderer's command line, the settings check against the pass it guards, and the
// viewer's size rule against the viewer's own loader.
#include "options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "CGPlexidoscope.h"
#include "image_io.h"
#include "pass.h"
#include "pictures.h"
#include "settings_check.h"
#include "test_png.h"
#include "viewer_size.h"

using namespace render;

namespace {

struct Parsed {
  ParseResult result = ParseResult::kUsageError;
  Options options;
  std::string error;
};

Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "plexidoscope-render");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  Parsed p;
  p.result = ParseOptions((int)args.size(), argv.data(), &p.options, &p.error);
  return p;
}

std::string Args(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

// Every GNU spelling of one command line gives the same options.
TEST(RenderOptions, GnuSpellingsOfOneCommandLineAgree) {
  const std::vector<std::vector<std::string>> spellings = {
      {"-v", "-j", "4", "a.png", "-o", "out.png"},
      {"-vj4", "a.png", "-oout.png"},
      {"-vj", "4", "a.png", "-vo", "out.png"},
      {"a.png", "-j4", "-v", "--output=out.png"},
      {"--verbose", "--jobs=4", "--output", "out.png", "a.png"},
      {"--jobs", "4", "a.png", "--verbose", "-o", "out.png"},
  };
  for (const auto& args : spellings) {
    SCOPED_TRACE(Args(args));
    const Parsed p = Parse(args);
    ASSERT_EQ(p.result, ParseResult::kRun) << p.error;
    EXPECT_TRUE(p.options.verbose);
    EXPECT_EQ(p.options.jobs, 4);
    EXPECT_EQ(p.options.output, "out.png");
    ASSERT_EQ(p.options.inputs.size(), 1u);
    EXPECT_EQ(p.options.inputs[0].path, "a.png");
  }
}

// A value is taken whole, whatever it looks like; "-" is an input, "--" ends the options.
TEST(RenderOptions, ValuesAndInputsThatLookLikeOptions) {
  Parsed p = Parse({"a.png", "-o-"});
  ASSERT_EQ(p.result, ParseResult::kRun) << p.error;
  EXPECT_EQ(p.options.output, "-");

  p = Parse({"-o", "-v", "a.png"});
  ASSERT_EQ(p.result, ParseResult::kRun) << p.error;
  EXPECT_EQ(p.options.output, "-v");
  EXPECT_FALSE(p.options.verbose);

  p = Parse({"--texture", "--seed", "a.png"});
  ASSERT_EQ(p.result, ParseResult::kRun) << p.error;
  EXPECT_EQ(p.options.draw.texture, "--seed");
  EXPECT_FALSE(p.options.draw.seeded);

  p = Parse({"-v", "-", "--", "-vj4", "--invert", "-"});
  ASSERT_EQ(p.result, ParseResult::kRun) << p.error;
  ASSERT_EQ(p.options.inputs.size(), 4u);
  EXPECT_EQ(p.options.inputs[0].kind, InputSpec::kStdin);
  EXPECT_EQ(p.options.inputs[1].path, "-vj4");
  EXPECT_EQ(p.options.inputs[2].path, "--invert");
  EXPECT_EQ(p.options.inputs[3].kind, InputSpec::kFile);  // after "--", a file named "-"
  EXPECT_FALSE(p.options.draw.invert);

  p = Parse({"-vh"});
  EXPECT_EQ(p.result, ParseResult::kHelp);
  p = Parse({"a.png", "--version", "--bogus"});
  EXPECT_EQ(p.result, ParseResult::kVersion);
}

TEST(RenderOptions, MalformedCommandLinesAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // a part of the line
  } cases[] = {
      {{"a.png", "-j"}, "--jobs needs"},
      {{"a.png", "-vx"}, "unknown option '-x'"},
      {{"a.png", "-vjx"}, "--jobs needs"},
      {{"a.png", "--jobs"}, "--jobs needs"},
      {{"a.png", "--output"}, "-o needs"},
      {{"a.png", "--output="}, "-o needs"},
      {{"a.png", "-o", "x.png", "-oy.png"}, "-o given twice"},
      {{"a.png", "--invert=yes"}, "--invert takes no value"},
      {{"a.png", "--viewer-size=1"}, "--viewer-size takes no value"},
      {{"a.png", "--inv"}, "unknown option '--inv'"},  // no abbreviations
      {{"a.png", "--out", "x.png"}, "unknown option '--out'"},
      {{"a.png", "---invert"}, "unknown option"},
      {{"a.png", "--seed", "+5"}, "--seed needs"},
      {{"a.png", "--seed", " 5"}, "--seed needs"},
      {{"a.png", "--format", "jpeg"}, "--format needs png, pgm, ppm or pam, not 'jpeg'"},
      {{"a.png", "--format"}, "--format needs"},
      {{"a.png", "--format", "pgm", "--dots", "colour"}, "colour picture"},
      {{"a.png", "--format", "pgm", "--texture", "t.png"}, "colour picture"},
      {{"-v"}, "no input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Args(c.args));
    const Parsed p = Parse(c.args);
    ASSERT_EQ(p.result, ParseResult::kUsageError);
    EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
  }
}

TEST(RenderOptions, FormatAndViewerSizeAreStored) {
  const struct {
    const char* name;
    StreamForm form;
  } forms[] = {{"png", StreamForm::kPng},
               {"pgm", StreamForm::kPgm},
               {"ppm", StreamForm::kPpm},
               {"pam", StreamForm::kPam}};
  for (const auto& f : forms) {
    const Parsed p = Parse({"--format", f.name, "-"});
    ASSERT_EQ(p.result, ParseResult::kRun) << p.error;
    EXPECT_EQ(p.options.format, f.form);
  }
  Parsed p = Parse({"a.png"});
  EXPECT_EQ(p.options.format, StreamForm::kDefault);
  EXPECT_FALSE(p.options.viewerSize);
  EXPECT_EQ(p.options.memoryBudget, 0u);
  p = Parse({"--format=ppm", "--dots", "colour", "--viewer-size", "a.png"});
  ASSERT_EQ(p.result, ParseResult::kRun) << p.error;
  EXPECT_EQ(p.options.format, StreamForm::kPpm);
  EXPECT_TRUE(p.options.viewerSize);
}

TEST(RenderOptions, MemorySizesInBinaryMultiples) {
  const uint64_t M = 1ull << 20;
  const struct {
    const char* text;
    uint64_t bytes;
  } good[] = {{"16M", 16 * M},
              {"16m", 16 * M},
              {"16777216", 16 * M},
              {"16384K", 16 * M},
              {"16385k", 16 * M + 1024},
              {"512M", 512 * M},
              {"4G", 4ull << 30},
              {"4g", 4ull << 30},
              {"3T", 3ull << 40},
              {"16777215T", 16777215ull << 40},
              {"18446744073709551615", 18446744073709551615ull}};
  for (const auto& g : good) {
    SCOPED_TRACE(g.text);
    const Parsed p = Parse({"--memory", g.text, "a.png"});
    ASSERT_EQ(p.result, ParseResult::kRun) << p.error;
    EXPECT_EQ(p.options.memoryBudget, g.bytes);
  }
  const char* bad[] = {"16777215",
                       "15M",
                       "16383K",
                       "0",
                       "",
                       "4GB",
                       "1.5G",
                       "-16M",
                       "+16M",
                       "16 M",
                       "M",
                       "16MM",
                       "4X",
                       "16777216T",             // 2^64: one past the largest
                       "16777217T",             // 2^64 + 2^40, which wraps to 1T
                       "18446744073726328832",  // 2^64 + 16M, which wraps to 16M
                       "18446744073709551616",
                       "99999999999999999999999"};
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    const Parsed p = Parse({"--memory", b, "a.png"});
    ASSERT_EQ(p.result, ParseResult::kUsageError);
    EXPECT_NE(p.error.find("--memory needs a size of at least 16M"), std::string::npos);
  }
}

// The help text states each range, and the parser holds to exactly those: both ends taken,
// one past either refused.
TEST(RenderOptions, TheHelpsRangesAreTheParsersRanges) {
  const std::string help = HelpText();
  const struct {
    const char* flag;
    const char* line;  // the start of its line in the help
  } cases[] = {{"--seed", "  --seed N "},           {"--period", "  --period P "},
               {"--depth-div", "  --depth-div D "}, {"--oversample", "  --oversample N "},
               {"--jobs", "  -j, --jobs N "},       {"--builtin", "  --builtin WxH "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    const size_t at = help.find(std::string("\n") + c.line);
    ASSERT_NE(at, std::string::npos);
    const std::string line = help.substr(at + 1, help.find('\n', at + 1) - at - 1);
    // The first "A..B" of the line.
    const size_t dots = line.find("..");
    ASSERT_NE(dots, std::string::npos) << line;
    size_t start = dots;
    while (start > 0 && std::isdigit((unsigned char)line[start - 1])) --start;
    ASSERT_LT(start, dots) << line;
    const long low = std::stol(line.substr(start)), high = std::stol(line.substr(dots + 2));
    const bool builtin = std::string(c.flag) == "--builtin";
    // A short period needs a large divisor to pass the settings check.
    auto parse = [&](long n) {
      const std::string v = std::to_string(n);
      if (builtin) return Parse({c.flag, v + "x" + v});
      return Parse({"--depth-div", "64", c.flag, v, "a.png"});
    };
    for (long n : {low, high}) EXPECT_EQ(parse(n).result, ParseResult::kRun) << n;
    for (long n : {low - 1, high + 1}) EXPECT_EQ(parse(n).result, ParseResult::kUsageError) << n;
  }
  EXPECT_NE(help.find("\n  --memory SIZE        memory for the pictures under way, at least 16M"),
            std::string::npos);
  for (const char* option : {"-o, --output", "--format png|pgm|ppm|pam", "--viewer-size"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
}

// The separations found by the check, against those the pass draws. In a row of one depth
// whose only light dots are those of the first output column (all other fresh dots black),
// a wide pixel is light when its distance from the row's start, modulo the wide separation
// sep = q n + f, is below n. An output pixel shows one of its n wide pixels, at the row's
// phase, so the first light pixel after the start is q in the rows whose phase is at least
// f and q + 1 in the others: over many rows, the least first light pixel tells q and the
// share of rows where it is q + 1 tells f.
struct Observed {
  int nearest = 1 << 30, farthest = 0;
  bool below = false;  // some separation is below n wide pixels and could not be read
};

Observed SeparationsDrawn(int period, int div, bool invert, int n) {
  PassParams params;
  params.period = period;
  params.depthDiv = div;
  params.invert = invert;
  params.scale = n;
  const int w = period + 2;  // every separation lands within the row
  const int rows = 512;      // rows of each depth: enough for every phase's share to show
  const DWORD planes[2] = {invert ? 255u : 0u, invert ? 0u : 255u};  // far, near
  std::vector<DWORD> depth((size_t)w * rows * 2), out(depth.size());
  for (int r = 0; r < rows * 2; ++r)
    for (int x = 0; x < w; ++x) depth[(size_t)r * w + x] = planes[r / rows] * 0x010101u;
  RenderScaledPass(
      depth.data(), w, rows * 2, params,
      [](int, int column) { return column == 0 ? 0xFFFFFFu : 0u; }, out.data());
  Observed o;
  for (int plane = 0; plane < 2; ++plane) {
    int least = w, later = 0;
    std::vector<int> first(rows);
    for (int r = 0; r < rows; ++r) {
      const DWORD* row = out.data() + (size_t)(plane * rows + r) * w;
      int x0 = 1;
      while (x0 < w && (row[x0] & 0xFF) == 0) ++x0;
      first[r] = x0;
      least = std::min(least, x0);
    }
    if (least == w) {
      ADD_FAILURE() << "no repeat on plane " << plane;
      continue;
    }
    for (int x0 : first) later += x0 == least + 1;
    if (least == 1 && later == 0 && (out[(size_t)plane * rows * w + 1] & 0xFF) == 255) {
      // Light right after the start in every row: the separation is at most n.
      o.below = true;
      continue;
    }
    const int f = (int)std::lround((double)later * n / rows);
    const int sep = least * n + f;
    o.nearest = std::min(o.nearest, sep);
    o.farthest = std::max(o.farthest, sep);
  }
  return o;
}

TEST(RenderSettingsCheck, SeparationsAreThoseThePassDraws) {
  const int periods[] = {8, 9, 13, 31, 100, 257, 1024};
  const int someDivs[] = {1, 2, 3, 4, 5, 7, 8, 9, 16, 24, 31, 63, 64};
  for (int period : periods) {
    for (int n : {1, 2, 3, 8}) {
      if ((long)period * n > 2100) continue;
      for (int div = 1; div <= kMaxDepthDiv; ++div) {
        if (n > 1 && std::find(std::begin(someDivs), std::end(someDivs), div) == std::end(someDivs))
          continue;
        for (bool invert : {false, true}) {
          SCOPED_TRACE(testing::Message() << "period " << period << " div " << div << " n " << n
                                          << (invert ? " inverted" : ""));
          const Separations s = SeparationsOf(period, div, invert, n);
          const Observed o = SeparationsDrawn(period, div, invert, n);
          ASSERT_EQ(s.scale, n);
          if (o.below) {
            EXPECT_LE(s.nearest, n);
            EXPECT_FALSE(SeparationsUsable(s));
          } else {
            EXPECT_EQ(s.nearest, o.nearest);
          }
          if (o.farthest == 0) {
            EXPECT_LE(s.farthest, n);  // every row's separation was at most n
          } else {
            EXPECT_EQ(s.farthest, o.farthest);
          }
        }
      }
    }
  }
}

TEST(RenderSettingsCheck, ViewersSeparationsAreUsable) {
  // The viewer's table of separations: 100 down to 76 in normal mode, 76 down to 58
  // inverted.
  Separations s = SeparationsOf(100, 4, false, 1);
  EXPECT_EQ(s.farthest, 100);
  EXPECT_EQ(s.nearest, 76);
  s = SeparationsOf(100, 4, true, 1);
  EXPECT_EQ(s.farthest, 76);
  EXPECT_EQ(s.nearest, 58);
  EXPECT_EQ(UnusableSettings(DrawOptions()), "");
  DrawOptions inverted;
  inverted.invert = true;
  EXPECT_EQ(UnusableSettings(inverted), "");
}

// The help's "2..64": a divisor of 1 never gives a usable picture, and 64 always does, so a
// refusal always has divisors to offer.
TEST(RenderSettingsCheck, DivisorOneNeverWorksAndSixtyFourAlwaysDoes) {
  for (int period = kMinPeriod; period <= kMaxPeriod; ++period)
    for (int n = 1; n <= kMaxOversample; ++n)
      for (bool invert : {false, true}) {
        ASSERT_FALSE(SeparationsUsable(SeparationsOf(period, 1, invert, n))) << period << " " << n;
        ASSERT_TRUE(SeparationsUsable(SeparationsOf(period, kMaxDepthDiv, invert, n)))
            << period << " " << n;
      }
}

// The refusal's line, and the divisors it names: exactly those that pass.
TEST(RenderSettingsCheck, RefusalNamesExactlyTheDivisorsThatWork) {
  DrawOptions o;
  o.depthDiv = 1;
  EXPECT_EQ(UnusableSettings(o),
            "--depth-div 1 gives separations down to 1 pixel with --period 100; use "
            "--depth-div 2..64");
  o.invert = true;
  EXPECT_EQ(UnusableSettings(o),
            "--depth-div 1 --invert gives an effective period of 1 pixel with --period 100; use "
            "--depth-div 2..64");

  struct Case {
    int period, div, n;
    bool invert;
  } cases[] = {{8, 4, 1, false},  {8, 1, 3, true},    {10, 3, 1, false}, {20, 2, 3, true},
               {12, 2, 8, false}, {1024, 1, 8, true}, {9, 5, 2, true}};
  for (const Case& c : cases) {
    o.period = c.period;
    o.depthDiv = c.div;
    o.oversample = c.n;
    o.invert = c.invert;
    const std::string line = UnusableSettings(o);
    SCOPED_TRACE(line);
    ASSERT_NE(line, "");
    EXPECT_EQ(
        line.rfind("--depth-div " + std::to_string(c.div) + (c.invert ? " --invert " : " "), 0),
        0u);
    EXPECT_NE(line.find("with --period " + std::to_string(c.period)), std::string::npos);
    if (c.n > 1) {
      EXPECT_NE(line.find("--oversample " + std::to_string(c.n)), std::string::npos);
    }
    const size_t use = line.find("; use --depth-div ");
    ASSERT_NE(use, std::string::npos);
    std::vector<bool> named(kMaxDepthDiv + 1, false);
    // "A..B, C, D..E": runs of divisors.
    std::istringstream runs(line.substr(use + 18));
    for (std::string run; std::getline(runs, run, ',');) {
      const size_t to = run.find("..");
      const int a = std::stoi(run), b = to == std::string::npos ? a : std::stoi(run.substr(to + 2));
      ASSERT_LE(a, b) << run;
      for (int d = a; d <= b && d <= kMaxDepthDiv; ++d) named[d] = true;
    }
    for (int d = 1; d <= kMaxDepthDiv; ++d) {
      DrawOptions other = o;
      other.depthDiv = d;
      EXPECT_EQ(named[d], UnusableSettings(other).empty()) << d;
    }
  }
}

TEST(RenderSettingsCheck, SettingsRefusedOnTheCommandLine) {
  Parsed p = Parse({"--depth-div", "1", "a.png"});
  ASSERT_EQ(p.result, ParseResult::kUsageError);
  EXPECT_EQ(p.error,
            "--depth-div 1 gives separations down to 1 pixel with --period 100; use "
            "--depth-div 2..64");
  p = Parse({"--period", "8", "a.png"});
  EXPECT_EQ(p.result, ParseResult::kUsageError);
  p = Parse({"--period", "8", "--depth-div", "8", "a.png"});
  EXPECT_EQ(p.result, ParseResult::kRun) << p.error;
  p = Parse({"--period", "8", "--depth-div", "8", "--oversample", "3", "a.png"});
  EXPECT_EQ(p.result, ParseResult::kUsageError);
}

// The warning's bound is where the far plane first repeats in the pass's own picture.
TEST(RenderSettingsCheck, NarrowPictureWarningIsWhereTheFarPlaneStopsRepeating) {
  struct Case {
    int period, div, n;
    bool invert;
    const char* shown;  // the period as the warning says it
  } cases[] = {{100, 4, 1, false, "100 pixels"},
               {100, 4, 1, true, "76 pixels"},
               {100, 4, 4, true, "75.25 pixels"},
               {8, 8, 1, false, "8 pixels"},
               {1024, 64, 3, true, "1008.33 pixels"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    DrawOptions o;
    o.period = c.period;
    o.depthDiv = c.div;
    o.oversample = c.n;
    o.invert = c.invert;
    PassParams params;
    params.period = c.period;
    params.depthDiv = c.div;
    params.invert = c.invert;
    params.scale = c.n;
    // The far plane: black in normal mode, white inverted.
    const DWORD far = c.invert ? 0xFFFFFFu : 0u;
    int warned = 0;
    // Rows read their wide pixels at different phases; the picture repeats when any does.
    const int rows = 64;
    for (int w = 1; w <= c.period + 2; ++w) {
      std::vector<DWORD> depth((size_t)w * rows, far), out((size_t)w * rows);
      RenderScaledPass(
          depth.data(), w, rows, params,
          [](int, int column) { return column == 0 ? 0xFFFFFFu : 0u; }, out.data());
      bool repeats = false;
      for (int r = 0; r < rows; ++r)
        for (int x = 1; x < w; ++x) repeats |= (out[(size_t)r * w + x] & 0xFF) != 0;
      const std::string warning = NarrowPictureWarning(w, o);
      ASSERT_EQ(warning.empty(), repeats) << w;
      if (!warning.empty()) {
        ++warned;
        EXPECT_EQ(warning, "warning: the picture is no wider than one period (" +
                               std::to_string(w) + " <= " + c.shown +
                               "); its far plane has no repeat to fuse");
      }
    }
    EXPECT_GT(warned, 0);
  }
}

// The depth buffer the viewer's loader makes of a file, against the renderer's load of the
// same file fitted by FitToViewerSize.
class RenderViewerSize : public clitest::PictureTest {
 protected:
  void TearDown() override {
    state_.EndView();
    PictureTest::TearDown();
  }
  CGPlexidoscope state_;
};

TEST_F(RenderViewerSize, FittedDepthIsTheViewersLoadedDepth) {
  const int sizes[][2] = {{100, 50},   {1, 1},      {255, 256},   {256, 255},   {256, 2048},
                          {2049, 300}, {300, 2049}, {3000, 1000}, {2100, 2060}, {2048, 100}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const std::string path = P("d.png");
    testpng::WriteFile(path, testpng::Encode(w, h, clitest::Varied));
    ASSERT_TRUE(state_.LoadDepthImage(nullptr, path.c_str()));
    DepthMap depth;
    std::string reason;
    ASSERT_TRUE(DecodeDepth(clitest::Slurp(path), &depth, &reason)) << reason;
    InputSpec file;
    file.path = path;
    FitToViewerSize(file, &depth);
    ASSERT_EQ(depth.width, state_.depth_width);
    ASSERT_EQ(depth.height, state_.depth_height);
    EXPECT_EQ(depth.width, ViewerSide(w));
    EXPECT_TRUE(std::equal(depth.pixels.begin(), depth.pixels.end(), state_.pDepth));
  }
}

TEST_F(RenderViewerSize, BuiltinMapKeepsItsSize) {
  InputSpec builtin;
  builtin.kind = InputSpec::kBuiltin;
  DepthMap depth;
  depth.width = 40;
  depth.height = 3000;
  depth.pixels.Resize(40 * 3000);
  MakeDefaultDepth(depth.pixels.data(), 40, 3000);
  const std::vector<DWORD> before(depth.pixels.begin(), depth.pixels.end());
  FitToViewerSize(builtin, &depth);
  EXPECT_EQ(depth.width, 40);
  EXPECT_EQ(depth.height, 3000);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), depth.pixels.begin()));
}

}  // namespace
