// Animations from frame sequences, rendered by the program as a user runs it: every frame
// held to the still picture of its seed, stable motion's unchanged rows, the frames a
// sequence is made of and the failures that name a frame.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "pictures.h"

namespace clitest {
namespace {

// A square of depth 200 over a ramp, its left edge at `left`; rows outside [top, top + 16)
// are the ramp alone.
uint32_t MovingSquare(int x, int y, int left, int top) {
  const bool inside = x >= left && x < left + 16 && y >= top && y < top + 16;
  const uint32_t g = inside ? 200u : (uint32_t)(x * 255 / 240);
  return 0xFF000000u | g * 0x010101u;
}

void WriteSquareFrame(const std::string& path, int left, int top, int w = 240, int h = 64) {
  testpng::WriteFile(path, testpng::Encode(w, h, [=](int x, int y) {
                       return MovingSquare(x, y, left, top);
                     }));
}

class AnimationCli : public PictureTest {
 public:
  using PictureTest::P;

 protected:
  void SetUp() override {
    PictureTest::SetUp();
    fs::create_directories(dir_ / "depth");
    fs::create_directories(dir_ / "out");
  }

  // Frames 1..n of a square moving right, as depth/001.png ...
  void WriteMovingSquare(int n) {
    for (int i = 1; i <= n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "depth/%03d.png", i);
      WriteSquareFrame(P(name), 110 + 12 * i, 24);
    }
  }
  std::string Frame(const std::string& stem, int n) {
    char name[64];
    std::snprintf(name, sizeof name, "out/%s-%06d.png", stem.c_str(), n);
    return P(name);
  }
};

TEST_F(AnimationCli, EachFreshFrameIsTheStillPictureOfItsSeed) {
  WriteMovingSquare(4);
  const Outcome r = Render("--seed 41 --invert 'depth/%03d.png' -o out/");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Listing(dir_ / "out").size(), 4u);
  for (int i = 1; i <= 4; ++i) {
    char still[32];
    std::snprintf(still, sizeof still, "depth/%03d.png", i);
    const Outcome s = Render("--seed " + std::to_string(41 + i - 1) + " --invert " + still +
                             " -o still.png");
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(Slurp(Frame("depth", i)), Slurp(P("still.png"))) << "frame " << i;
  }
}

// The frames that the options select: part of the sequence, numbered as in the whole.
TEST_F(AnimationCli, PartOfASequenceKeepsItsFramesNumbersAndSeeds) {
  WriteMovingSquare(5);
  ASSERT_EQ(Render("--seed 9 --dots colour 'depth/%03d.png' -o out/").status, 0);
  const std::string third = Slurp(Frame("depth", 3)), fourth = Slurp(Frame("depth", 4));
  fs::remove_all(dir_ / "out");
  fs::create_directories(dir_ / "out");
  const Outcome r = Render("--seed 9 --dots colour --frames 3..4 'depth/%03d.png' -o out/");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Listing(dir_ / "out"),
            (std::vector<std::string>{"depth-000003.png", "depth-000004.png"}));
  EXPECT_EQ(Slurp(Frame("depth", 3)), third);
  EXPECT_EQ(Slurp(Frame("depth", 4)), fourth);
}

// Rows that no frame's change reaches are the same in every frame of a stable animation;
// a fresh one changes them all.
TEST_F(AnimationCli, StableMotionKeepsTheRowsWhoseDepthDidNotChange) {
  WriteMovingSquare(3);
  for (const char* algorithm : {"viewer", "symmetric"}) {
    for (const char* motion : {"stable", "fresh"}) {
      SCOPED_TRACE(std::string(algorithm) + " " + motion);
      fs::remove_all(dir_ / "out");
      fs::create_directories(dir_ / "out");
      const Outcome r = Render(std::string("--seed 5 --algorithm ") + algorithm + " --motion " +
                               motion + " 'depth/%03d.png' -o out/");
      ASSERT_EQ(r.status, 0) << r.err;
      Image a, b;
      ASSERT_TRUE(ReadPicture(Frame("depth", 1), &a));
      ASSERT_TRUE(ReadPicture(Frame("depth", 2), &b));
      ASSERT_EQ(a.w, b.w);
      ASSERT_EQ(a.h, b.h);
      int sameStill = 0, sameMoved = 0, stillRows = 0, movedRows = 0;
      for (int y = 0; y < a.h; ++y) {
        bool same = true;
        for (int x = 0; x < a.w; ++x) same = same && a.at(x, y) == b.at(x, y);
        const bool moved = y >= 24 && y < 40;
        (moved ? movedRows : stillRows)++;
        if (same) (moved ? sameMoved : sameStill)++;
      }
      if (std::string(motion) == "stable") {
        EXPECT_EQ(sameStill, stillRows);
      } else {
        EXPECT_EQ(sameStill, 0);
      }
      EXPECT_EQ(sameMoved, 0);
    }
  }
}

// A folder's files, and a list's, come in natural order: 2 before 10.
TEST_F(AnimationCli, ASequenceFolderIsReadInNaturalOrder) {
  fs::create_directories(dir_ / "frames");
  const int lefts[] = {30, 50, 70};
  const char* names[] = {"f1.png", "f2.png", "f10.png"};
  for (int i = 0; i < 3; ++i) WriteSquareFrame(P(std::string("frames/") + names[i]), lefts[i], 8);
  const Outcome r = Render("--seed 3 --sequence frames -o out/");
  ASSERT_EQ(r.status, 0) << r.err;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Render("--seed " + std::to_string(3 + i) + " frames/" + names[i] + " -o s.png")
                  .status,
              0);
    EXPECT_EQ(Slurp(Frame("frames", i + 1)), Slurp(P("s.png"))) << names[i];
  }
}

// A frame that cannot be drawn ends the animation with a line that names it, and leaves
// none of its frames.
TEST_F(AnimationCli, AFrameThatFailsIsNamedAndNothingIsLeft) {
  struct Case {
    const char* what;
    void (*make)(AnimationCli*);
    const char* line;
  } cases[] = {
      {"another size",
       [](AnimationCli* t) { WriteSquareFrame(t->P("depth/002.png"), 30, 8, 120, 64); },
       "plexidoscope-render: depth/%03d.png: frame 2: size 120x64 differs from the first "
       "frame's 240x64"},
      {"a gap", [](AnimationCli* t) { fs::remove(t->P("depth/002.png")); },
       "plexidoscope-render: depth/%03d.png: frame 2: missing (depth/002.png)"},
      {"cut short",
       [](AnimationCli* t) {
         const std::string bytes = Slurp(t->P("depth/003.png"));
         std::ofstream(t->P("depth/003.png"), std::ios::binary | std::ios::trunc)
             << bytes.substr(0, bytes.size() / 2);
       },
       "plexidoscope-render: depth/%03d.png: frame 3: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "depth");
    fs::create_directories(dir_ / "depth");
    WriteMovingSquare(4);
    c.make(this);
    const Outcome r = Render("--seed 1 'depth/%03d.png' -o out/");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_TRUE(Listing(dir_ / "out").empty());
  }
}

TEST_F(AnimationCli, AnimationUsageErrorsSayWhatWorks) {
  WriteMovingSquare(2);
  struct Case {
    const char* args;
    const char* says;
  } cases[] = {
      {"'depth/%03d.png' -o film.avi", "use .mp4, .webm, .mkv, .gif, .apng or a folder DIR/"},
      {"'depth/%03d.png' -o -", "an animation cannot go to standard output"},
      {"'depth/%03d.png' --frames 3..2 -o out/", "--frames needs A..B"},
      {"'depth/%03d.png' --fps 0 -o out/", "--fps needs frames a second"},
      {"'depth/%03d.png' --motion still -o out/", "--motion needs fresh or stable"},
      {"a.mp4 b.mp4 -o out/", "an animation takes one video or frame sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = Render(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// A box with a plate beside it, symmetric front to back (z to -z) but not left to right.
const char kBoxAndPlate[] =
    "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
    "v 2 -1 -0.3\nv 2 0 -0.3\nv 2 0 0.3\nv 2 -1 0.3\n"
    "f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 4 8 5 1\nf 9 10 11 12\n";

// Half a turn shows a scene that is symmetric front to back from behind: its depth is the
// first frame's mirrored, at the same scale and depth range, since every frame is fitted to
// the whole turn.
TEST_F(AnimationCli, HalfATurnIsTheFirstFrameMirrored) {
  std::ofstream(P("box.obj")) << kBoxAndPlate;
  fs::create_directories(dir_ / "depth-out");
  const Outcome r = Render(
      "--model box.obj --size 240x160 --view 0,20 --turntable 8 --seed 2 --depth-out depth-out/ "
      "-o out/");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Listing(dir_ / "out").size(), 8u);
  ASSERT_EQ(Listing(dir_ / "depth-out").size(), 8u);
  Image first, half, quarter;
  ASSERT_TRUE(ReadPicture(P("depth-out/box-depth-000001.png"), &first));
  ASSERT_TRUE(ReadPicture(P("depth-out/box-depth-000005.png"), &half));
  ASSERT_TRUE(ReadPicture(P("depth-out/box-depth-000003.png"), &quarter));
  ASSERT_EQ(first.w, 240);
  ASSERT_EQ(half.w, 240);
  size_t unlike = 0, unlikeQuarter = 0, shown = 0;
  for (int y = 0; y < first.h; ++y) {
    for (int x = 0; x < first.w; ++x) {
      const int a = (int)(first.at(x, y) & 0xFF), b = (int)(half.at(first.w - 1 - x, y) & 0xFF);
      const int q = (int)(quarter.at(first.w - 1 - x, y) & 0xFF);
      shown += a > 0;
      unlike += std::abs(a - b) > 1;
      unlikeQuarter += std::abs(a - q) > 1;
    }
  }
  ASSERT_GT(shown, (size_t)first.w * first.h / 8);
  // Pixels whose centre lies on an edge may fall to the other side in the mirror.
  EXPECT_LT(unlike, shown / 200) << unlike << " of " << shown;
  EXPECT_GT(unlikeQuarter, shown / 10);
}

TEST_F(AnimationCli, TurntableUsageErrors) {
  std::ofstream(P("box.obj")) << kBoxAndPlate;
  struct Case {
    const char* args;
    const char* says;
  } cases[] = {
      {"--text hi --turntable 4 -o out/", "--turntable turns one --model"},
      {"--model box.obj --turntable 1 -o out/", "--turntable needs a number of frames 2.."},
      {"--model box.obj --turntable 4 --depth-out d.png -o out/", "names a folder DIR/"},
      {"'depth/%03d.png' --depth-out out/ -o out/", "--depth-out needs --model or --text"},
  };
  WriteMovingSquare(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = Render(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace clitest
