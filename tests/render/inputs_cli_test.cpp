// What the renderer makes of its inputs' bytes: a picture cut short is refused in every
// format, with no reader's own warning on standard error; the same depth gives the same
// picture from every container.
#include <gtest/gtest.h>

#include <string>

#include "cli_harness.h"

namespace {

using namespace clitest;

class InputsCli : public ScratchTest {};

TEST_F(InputsCli, APictureCutShortIsDamagedInEveryFormat) {
  const Outcome made = Shell(
      "convert -size 300x200 gradient:black-white g.jpg && "
      "convert -size 300x200 gradient:black-white -interlace JPEG p.jpg && "
      "convert -size 300x200 gradient:black-white g.gif && "
      "convert -size 300x200 gradient:black-white BMP3:g.bmp && "
      "convert -size 300x200 gradient:black-white -compress RLE BMP3:r.bmp && "
      "convert -size 300x200 gradient:black-white g.png && "
      "convert -size 300x200 gradient:black-white -depth 16 g.pgm");
  ASSERT_EQ(made.status, 0) << made.err;
  for (const char* name : {"g.jpg", "p.jpg", "g.gif", "g.bmp", "r.bmp", "g.png", "g.pgm"}) {
    const std::string whole = Slurp(P(name));
    ASSERT_GT(whole.size(), 1000u) << name;
    // The whole file renders; every cut within its picture data is that input's failure,
    // and only that line. (A PNG may end without the metadata after its picture.)
    const Outcome good = Render("--seed 1 " + Quote(P(name)) + " -o " + Quote(P("whole.png")));
    EXPECT_EQ(good.status, 0) << name << good.err;
    for (int percent : {2, 10, 50, 80}) {
      SCOPED_TRACE(testing::Message() << name << " cut to " << percent << " %");
      const std::string cut = P(std::string("cut-") + name);
      { std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() * percent / 100); }
      const Outcome r = Render(Quote(cut) + " -o " + Quote(P("x.png")));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "plexidoscope-render: " + cut + ": damaged or cut short\n");
      EXPECT_FALSE(fs::exists(P("x.png")));
      fs::remove(P("x.png"));
    }
  }
}

TEST_F(InputsCli, TheSameDepthGivesTheSamePictureFromEveryContainer) {
  // 16 bits a sample, and an odd maxval: each narrowed to 8 bits by one rule.
  const Outcome made = Shell(
      "convert -size 256x120 gradient:black-white -depth 16 d16.png && "
      "convert d16.png -depth 16 d16.pgm && "
      "convert d16.png -depth 16 -compress none d16-plain.pgm && "
      "convert d16.png -depth 16 d16.pam");
  ASSERT_EQ(made.status, 0) << made.err;
  const Outcome png = Render("--seed 11 " + Quote(P("d16.png")) + " -o " + Quote(P("png.pam")));
  ASSERT_EQ(png.status, 0) << png.err;
  for (const char* name : {"d16.pgm", "d16-plain.pgm", "d16.pam"}) {
    SCOPED_TRACE(name);
    const Outcome r = Render("--seed 11 " + Quote(P(name)) + " -o " + Quote(P("other.pam")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Slurp(P("other.pam")), Slurp(P("png.pam")));
  }
}

}  // namespace
