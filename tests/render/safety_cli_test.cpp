// What a run leaves on disk when it fails, and the names it writes: a write that fails
// keeps the old picture byte for byte and leaves nothing of ours, a replaced picture's other
// names keep the old bytes, and every form of -o names what it should.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "pictures.h"

namespace {

using namespace clitest;

class SafetyCli : public PictureTest {
 protected:
  // Nothing of ours: no hidden file in `folder`, and the temporary folder the run was given
  // still empty.
  void ExpectNothingLeft(const std::string& folder) {
    for (const std::string& n : Listing(P(folder))) EXPECT_NE(n[0], '.') << folder << "/" << n;
    EXPECT_TRUE(Listing(P("tmp")).empty());
  }
  void SetUp() override {
    PictureTest::SetUp();
    fs::create_directories(P("tmp"));
    fs::create_directories(P("out"));
  }
};

TEST_F(SafetyCli, AWriteCutShortByAFileSizeLimitKeepsTheOldPicture) {
  WriteDomePng(P("big.png"), 1500, 1000);
  for (const char* name : {"out/x.png", "out/x.pgm", "out/x.pam"}) {
    SCOPED_TRACE(name);
    { std::ofstream(P(name)) << "the old picture"; }
    // 8 KiB of file: far less than the picture; SIGXFSZ ignored, so the write fails.
    const Outcome r = Shell(std::string("trap '' XFSZ; ulimit -f 16; TMPDIR=$PWD/tmp $R big.png -o ") + name);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("plexidoscope-render: ") + name + ": File too large\n");
    EXPECT_EQ(Slurp(P(name)), "the old picture");
    ExpectNothingLeft("out");
  }
}

TEST_F(SafetyCli, FailuresLeaveNothingOfOurs) {
  WriteDomePng(P("a.png"), 130, 20);
  { std::ofstream(P("text.png")) << "not a picture"; }
  fs::create_directories(P("out/a.png"));  // a folder where the picture would go
  const std::string cases[] = {
      "text.png -o out/t.png",          // unreadable input
      "a.png -o out",                   // the rename meets a folder
      "a.png -o /dev/full",             // the device is full
      "- -o out/s.png < text.png",      // standard input that is no picture
      "a.png -o out/missing/x.png",     // no such folder
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    Shell("TMPDIR=$PWD/tmp $R " + c);
    ExpectNothingLeft("out");
  }
}

TEST_F(SafetyCli, AReplacedPictureStaysWholeUnderItsOtherNames) {
  WriteDomePng(P("a.png"), 200, 60);
  ASSERT_EQ(Render("--seed 1 " + Quote(P("a.png")) + " -o " + Quote(P("out/x.png"))).status, 0);
  const std::string old = Slurp(P("out/x.png"));
  fs::create_hard_link(P("out/x.png"), P("keep.png"));
  ASSERT_EQ(Render("--seed 2 " + Quote(P("a.png")) + " -o " + Quote(P("out/x.png"))).status, 0);
  EXPECT_EQ(Slurp(P("keep.png")), old);
  EXPECT_NE(Slurp(P("out/x.png")), old);
}

TEST_F(SafetyCli, EveryFormOfOutputNamesWhatItShould) {
  WriteDomePng(P("shapes.png"), 130, 20);
  fs::create_directories(P("work"));
  const struct {
    std::string args;
    std::vector<std::string> written;  // in work/, sorted
  } cases[] = {
      {"../shapes.png", {"shapes-stereogram.png"}},
      {"../shapes.png -o OUT.PNG", {"OUT.PNG"}},
      {"../shapes.png -o o.PGM", {"o.PGM"}},
      {"../shapes.png -o d/", {"d"}},
      {"../shapes.png --output=n.pam", {"n.pam"}},
      {"../shapes.png -on.ppm", {"n.ppm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    fs::remove_all(P("work"));
    fs::create_directories(P("work/d"));
    const Outcome r = Shell("cd work && $R " + c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names = Listing(P("work"));
    if (c.written[0] != "d") names.erase(std::find(names.begin(), names.end(), "d"));
    EXPECT_EQ(names, c.written);
    if (c.written[0] == "d") EXPECT_EQ(Listing(P("work/d")), std::vector<std::string>{"shapes.png"});
  }
}

TEST_F(SafetyCli, ColourGoesIntoEveryColourForm) {
  WriteDomePng(P("a.png"), 150, 40);
  const Outcome r = Shell(
      "$R --seed 3 --dots colour a.png -o c.ppm && $R --seed 3 --dots colour a.png -o c.pam && "
      "$R --seed 3 --dots colour a.png -o c.png && $R --seed 3 --dots colour a.png -o - > s.pam");
  ASSERT_EQ(r.status, 0) << r.err;
  Image ppm, pam, png, stream;
  ASSERT_TRUE(ReadPicture(P("c.ppm"), &ppm));
  ASSERT_TRUE(ReadPicture(P("c.pam"), &pam));
  ASSERT_TRUE(ReadPicture(P("c.png"), &png));
  ASSERT_TRUE(ReadPicture(P("s.pam"), &stream));
  bool someColour = false;
  for (uint32_t px : ppm.px)
    someColour |= ((px >> 16) & 0xFF) != (px & 0xFF) || ((px >> 8) & 0xFF) != (px & 0xFF);
  EXPECT_TRUE(someColour);
  EXPECT_EQ(pam.px, ppm.px);
  EXPECT_EQ(png.px, ppm.px);
  EXPECT_EQ(stream.px, ppm.px);
}

TEST_F(SafetyCli, ACompressiblePictureIsWrittenCompressed) {
  // Grey dots of a flat depth repeat every period: a PNG of them holds little beyond one
  // period's dots a row.
  const Outcome r = Shell("$R --seed 8 --builtin 1000x1000 -o b.png");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LT(Slurp(P("b.png")).size(), (size_t)1000 * 1000 / 4);
}

TEST_F(SafetyCli, AProgressLineNeverReachesAFile) {
  // A batch long enough for the progress line's first drawing, standard error to a file.
  fs::create_directories(P("in"));
  WriteDomePng(P("in/d0.png"), 1024, 1024);
  std::string args;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "in/d" + std::to_string(i) + ".png";
    if (i > 0) fs::create_hard_link(P("in/d0.png"), P(name));
    args += " " + name;
  }
  const Outcome r = Shell("$R -j 2 -v -o out" + args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  EXPECT_NE(r.err.find("in/d149.png -> out/d149.png"), std::string::npos);
}

}  // namespace
