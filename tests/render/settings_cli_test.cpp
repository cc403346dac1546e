// plexidoscope-render run with its command-line forms, refused settings, narrow pictures
// and the viewer's size rule, its pictures held to the viewer's own loader and pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "pictures.h"
#include "test_png.h"

namespace {

using namespace clitest;

// The program's PAM of grey samples, read back.
bool ReadGreyPam(const std::string& path, Image* img) {
  // P7 is the magic number of PAM. The form and channel count are looked at only once parsing has
  // succeeded, and a colour picture fails here even though it can be parsed.
  return ParseNetpbm(Slurp(path), img) && img->form == "P7" && img->channels == 1;
}

class RenderSettingsCli : public PictureTest {
 protected:
  // Writes a Varied depth picture of w x h as `name`; its path.
  std::string Depth(const std::string& name, int w, int h) {
    // A name used again replaces the earlier file, which the loops over several sizes rely on.
    testpng::WriteFile(P(name), testpng::Encode(w, h, Varied));
    return P(name);
  }
};

TEST_F(RenderSettingsCli, ShortOptionsBundleAndTakeAttachedValues) {
  const std::string in = Quote(Depth("d.png", 130, 40));
  // The rows cover a flag bundled with an option whose value is attached (-vj4), one whose value
  // is the next word (-vo), long options with and without an equals sign, and options placed after
  // the input.
  const struct {
    std::string args;
    const char* out;
  } cases[] = {{"-vj4 " + in + " -o" + Quote(P("a.png")), "a.png"},
               {"-vo " + Quote(P("b.pam")) + " " + in, "b.pam"},
               {"--jobs=2 --verbose --output " + Quote(P("c.png")) + " " + in, "c.png"},
               {in + " --output=" + Quote(P("d.ppm")) + " -v", "d.ppm"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = Render(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(P(c.out)));
    // -v: the seed and the file written.
    const std::vector<std::string> lines = Lines(r.err);
    // Both lines are indexed below, so the count has to be settled first.
    ASSERT_EQ(lines.size(), 2u) << r.err;
    // With rfind, a search at position 0 only is a test for a prefix. No seed is given, so the
    // number that follows is left unchecked.
    EXPECT_EQ(lines[0].rfind("plexidoscope-render: seed ", 0), 0u);
    EXPECT_EQ(lines[1], "plexidoscope-render: " + P("d.png") + " -> " + P(c.out));
  }
}

TEST_F(RenderSettingsCli, SettingsThatCannotBeViewedAreRefused) {
  const std::string in = Quote(Depth("d.png", 200, 40));
  const std::string out = " -o " + Quote(P("o.png"));
  // Most rows are settings whose nearest separation is too small, and the message must name the
  // divisors that would do. The 5.33 is 16 thirds of a pixel: at --oversample 3 separations can
  // fall between whole pixels. The last two rows are refused for other reasons.
  const struct {
    std::string args;
    const char* line;
  } cases[] = {
      {"--depth-div 1 " + in + out,
       "--depth-div 1 gives separations down to 1 pixel with --period 100; use --depth-div "
       "2..64"},
      {"--invert --depth-div=1 " + in + out,
       "--depth-div 1 --invert gives an effective period of 1 pixel with --period 100; use "
       "--depth-div 2..64"},
      {"--period 8 " + in + out,
       "--depth-div 4 gives separations down to 7 pixels with --period 8; use --depth-div "
       "8..64"},
      {"--period 20 --depth-div 2 --invert --oversample 3 " + in + out,
       "--depth-div 2 --invert gives separations down to 5.33 pixels with --period 20 "
       "--oversample 3; use --depth-div 3..64"},
      {"--format pgm --dots colour " + in + " -o -",
       "a colour picture needs --format png, ppm or pam, not pgm"},
      {"--memory 8M " + in + out,
       "--memory needs a size of at least 16M: bytes, or a number with K, M, G or T"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = Render(c.args);
    EXPECT_EQ(r.status, 2);
    const std::vector<std::string> lines = Lines(r.err);
    // The usage text may run over several lines, so only a lower bound is set, enough for the two
    // lines read below.
    ASSERT_GE(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0], std::string("plexidoscope-render: ") + c.line);
    EXPECT_EQ(lines[1].rfind("usage: plexidoscope-render", 0), 0u);
    // This matters most for the row with -o -, whose picture would have gone to standard output.
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(P("o.png")));
  }
  // The divisors named work.
  for (const std::string& args :
       {"--depth-div 2 " + in + out, "--period 8 --depth-div 8 " + in + out,
        "--period 20 --depth-div 3 --invert --oversample 3 " + in + out}) {
    SCOPED_TRACE(args);
    // These runs write o.png, which the loop above expects to be absent, so they must stay after
    // it. Each uses the smallest divisor its message offered: 2, 8 and 3.
    const Outcome r = Render(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(RenderSettingsCli, APictureNarrowerThanOnePeriodIsWrittenWithAWarning) {
  // The default period is 100, so 60 is well below it and 101 is the first width that must not be
  // warned about. The third picture, 76 wide, sits exactly on the limit for --invert.
  const std::string narrow = Depth("narrow.png", 60, 30);
  const std::string wide = Depth("wide.png", 101, 30);
  const std::string edge = Depth("edge.png", 76, 30);
  fs::create_directories(P("out"));
  Outcome r = Render("--seed 4 -o " + Quote(P("out")) + " " + Quote(narrow) + " " + Quote(wide));
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole list is compared, so the wide picture in the same run must add no line. A warning
  // leaves the status at 0, and both pictures are written.
  EXPECT_EQ(Lines(r.err),
            std::vector<std::string>{"plexidoscope-render: " + narrow +
                                     ": warning: the picture is no wider than one period (60 "
                                     "<= 100 pixels); its far plane has no repeat to fuse"});
  EXPECT_TRUE(fs::is_regular_file(P("out/narrow.png")));
  EXPECT_TRUE(fs::is_regular_file(P("out/wide.png")));

  // Inverted, the far plane repeats at 76.
  r = Render("--invert " + Quote(edge) + " -o " + Quote(P("edge.pam")));
  EXPECT_EQ(r.status, 0) << r.err;
  // Equality still warns: a picture exactly one period wide has no room for a repeat.
  EXPECT_NE(r.err.find("(76 <= 76 pixels)"), std::string::npos) << r.err;
  r = Render("--invert " + Quote(wide) + " -o " + Quote(P("wide.pam")));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // Sized as the viewer sizes it, the picture is 256 wide.
  r = Render("--viewer-size " + Quote(narrow) + " -o " + Quote(P("fitted.pam")));
  EXPECT_EQ(r.status, 0) << r.err;
  // At 256 pixels the picture is wider than the period of 100, so the warning is gone: it goes by
  // the size drawn, not the size of the file.
  EXPECT_EQ(r.err, "");
}

// With --viewer-size, the picture of a file of any size is the one the viewer shows after
// loading it: the loader's depth buffer, the pass, the same seed.
TEST_F(RenderSettingsCli, ViewerSizeGivesTheViewersPictureOfAnyImage) {
  // The viewer keeps sides within 256..2048. The rows have one side too short and the other too
  // long, both ways round, both sides within, and both too short.
  const struct {
    int w, h;
    uint32_t seed;
    bool invert;
  } cases[] = {
      {100, 3000, 11, false}, {300, 300, 12, true}, {5000, 200, 13, false}, {40, 20, 14, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const std::string in = Depth("d.png", c.w, c.h);
    const Outcome r =
        Render("--viewer-size --seed " + std::to_string(c.seed) + (c.invert ? " --invert " : " ") +
               Quote(in) + " -o " + Quote(P("v.pam")));
    ASSERT_EQ(r.status, 0) << r.err;
    Image got;
    ASSERT_TRUE(ReadGreyPam(P("v.pam"), &got));
    const Image want = ViewersPicture(in, c.seed, c.invert);
    // The sizes come first so that a wrong fit is reported as such and not as differing pixels.
    ASSERT_EQ(got.w, want.w);
    ASSERT_EQ(got.h, want.h);
    EXPECT_TRUE(got.px == want.px);

    // Without it the picture keeps the image's size, and is the viewer's only when that
    // size is within the viewer's.
    const Outcome plain =
        Render("--seed " + std::to_string(c.seed) + (c.invert ? " --invert " : " ") + Quote(in) +
               " -o " + Quote(P("p.pam")));
    ASSERT_EQ(plain.status, 0) << plain.err;
    Image own;
    ASSERT_TRUE(ReadGreyPam(P("p.pam"), &own));
    EXPECT_EQ(own.w, c.w);
    EXPECT_EQ(own.h, c.h);
    const bool within = c.w >= 256 && c.w <= 2048 && c.h >= 256 && c.h <= 2048;
    // This checks both ways: only the 300x300 row must match the viewer's picture, and the other
    // three must differ from it, which shows that the option really changes something for them.
    EXPECT_EQ(own.px == want.px, within);
  }
}

TEST_F(RenderSettingsCli, ViewerSizeLeavesTheBuiltinMapAtItsSize) {
  // Both sides are below 256, so an image file of this size would have been enlarged. The map is
  // made at the size asked for, and that size has to stand.
  const Outcome r = Render("--viewer-size --seed 3 --builtin 120x90 -o " + Quote(P("b.pam")));
  ASSERT_EQ(r.status, 0) << r.err;
  Image got;
  ASSERT_TRUE(ReadGreyPam(P("b.pam"), &got));
  EXPECT_EQ(got.w, 120);
  EXPECT_EQ(got.h, 90);
}

}  // namespace
