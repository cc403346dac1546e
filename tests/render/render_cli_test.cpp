// plexidoscope-render run as a user runs it: the real program on real files, its pictures
// read back and held to the engine's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CGPlexidoscope.h"
#include "cli_harness.h"
#include "pictures.h"
#include "test_png.h"

namespace {

using namespace clitest;

// Each test writes its inputs into the scratch folder, runs the program through Render, and checks
// the exit status, the messages and the picture read back. What a picture should be comes from one
// of two sources: EnginePicture, where the seed is known and the pixels must match exactly, or
// CopyDistances with ExpectRepeats, which need no seed because they look only at which pixels must
// be equal.
class RenderCli : public PictureTest {
 protected:
  // Permissions are given back before the base class's TearDown, since a folder without write
  // permission cannot be emptied. Few tests make "locked", so the error code overload is used: it
  // takes a missing folder quietly where the other one would throw.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_ / "locked", fs::perms::owner_all, ec);  // so that it can be emptied
    PictureTest::TearDown();
  }
};

// The engine's rules for which pixels copy and from how far: for picture row y (top
// first) of a top-down depth, the distance each pixel repeats, 0 for a fresh dot.
std::vector<int> CopyDistances(const std::vector<DWORD>& depthBottomUp, int w, int h, int y,
                               int period, int div, bool invert) {
  // S is the separation at shift 0, and a pixel's distance is S less its shift. Inverted, S starts
  // from the shortest separation of the normal picture: for period 100 and div 4, 100 * 255 / 256
  // is 99, 99 / 4 is 24, so S is 76.
  const unsigned S = invert ? period - ((period * 255) / 256) / div : period;
  // Only the low byte of a depth counts. Both divisions drop their remainders, and in this order,
  // so rewriting the formula can move a distance by one. With S = 100 and div 4, depth 255 gives
  // 25500 >> 8 = 99, then 24, a distance of 76; depth 0 gives shift 0 and a distance of 100. The
  // shift stays below S, so a copy's distance is at least 1 and 0 is free to mean a fresh dot.
  auto shift = [&](DWORD px) {
    unsigned v = px & 0xFF;
    if (invert) v = 255 - v;
    return ((v * S) >> 8) / (unsigned)div;
  };
  // The buffer's first row is the picture's bottom one, so row y from the top lies at h - 1 - y.
  const DWORD* in = depthBottomUp.data() + (size_t)(h - 1 - y) * w;
  std::vector<int> dist(w, 0);
  // Starting at the first pixel's own shift keeps the row from opening as if it had just come off
  // a nearer surface.
  unsigned limit = shift(in[0]);
  for (int x = 0; x < w; ++x) {
    const unsigned k = shift(in[x]);
    // Where the shift falls, fresh dots follow until limit, going down by one a pixel, meets the
    // new shift. A fall from 24 to 0 leaves 24 fresh dots. A rise is taken at once, through the
    // assignment below.
    if (limit > k) {
      --limit;
      continue;
    }
    limit = k;
    // A pixel whose source would lie left of the row stays fresh. With S = 100 and shift 24 the
    // first copy can be at x = 76, taken from x = 0.
    if ((unsigned)x >= S - k) dist[x] = (int)(S - k);
  }
  return dist;
}

// Every copied pixel equals the pixel one separation to its left; returns the count of
// copies checked.
long ExpectRepeats(const Image& img, const std::vector<DWORD>& depth, int period, int div,
                   bool invert) {
  // The count lets callers show that the check was not an empty one, as a depth without copies
  // would pass it too.
  long copies = 0;
  for (int y = 0; y < img.h; ++y) {
    const std::vector<int> dist = CopyDistances(depth, img.w, img.h, y, period, div, invert);
    for (int x = 0; x < img.w; ++x) {
      if (dist[x] == 0) continue;
      ++copies;
      if (img.at(x, y) != img.at(x - dist[x], y)) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") differs from the one " << dist[x]
                      << " to its left";
        // One mismatch ends the check, since a wrong pixel is copied on along its row and would be
        // reported again and again.
        return copies;
      }
    }
  }
  return copies;
}

TEST_F(RenderCli, EnginePictureRepeatsAtTheSeparationOfItsDepth) {
  struct Case {
    const char* flags;
    bool invert;
    const char* out;
  } cases[] = {{"", false, "normal.png"},
               {"--invert", true, "inverted.png"},
               {"--seed 7", false, "seeded.pgm"}};
  const int w = 333, h = 121;
  WriteDomePng(P("dome.png"), w, h);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    const Outcome r =
        Render(std::string(c.flags) + " " + Quote(P("dome.png")) + " -o " + Quote(P(c.out)));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Image img;
    ASSERT_TRUE(ReadPicture(P(c.out), &img));
    ASSERT_EQ(img.w, w);
    ASSERT_EQ(img.h, h);
    // Period 100 and divisor 4 are what the program must use when no flag sets them. The lower
    // bound, 13431 of the 40293 pixels, makes sure that a good part of the picture was compared.
    EXPECT_GT(ExpectRepeats(img, DomeDepth(w, h), 100, 4, c.invert), (long)w * h / 3);
  }
}

TEST_F(RenderCli, SeededPictureIsTheEnginesPixelForPixel) {
  // The large pictures are drawn in row bands on several threads at once.
  struct Case {
    uint32_t seed;
    bool invert;
    const char* out;
    int w, h;
  } cases[] = {{1, false, "a.png", 257, 64},
               {1234, true, "b.pam", 257, 64},
               {4294967295u, false, "c.ppm", 257, 64},
               {77, false, "large.png", 1601, 997},
               {78, true, "large-inverted.pam", 1203, 1501}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const int w = c.w, h = c.h;
    WriteDomePng(P("dome.png"), w, h);
    const Outcome r = Render("--seed " + std::to_string(c.seed) + (c.invert ? " --invert " : " ") +
                             Quote(P("dome.png")) + " -o " + Quote(P(c.out)));
    ASSERT_EQ(r.status, 0) << r.err;
    Image got;
    ASSERT_TRUE(ReadPicture(P(c.out), &got));
    const Image want = EnginePicture(DomeDepth(w, h), w, h, c.seed, c.invert);
    ASSERT_EQ(got.w, want.w);
    ASSERT_EQ(got.h, want.h);
    long differ = 0;
    // Counting the differing pixels keeps a failure to one number instead of two printed vectors.
    // The size assertions above keep the index within got.px.
    for (size_t i = 0; i < want.px.size(); ++i) differ += got.px[i] != want.px[i];
    EXPECT_EQ(differ, 0);
  }
  // Two seeds give two pictures.
  Image a, b;
  // These two share size, depth and inversion, so the seed alone can make them differ.
  ASSERT_TRUE(ReadPicture(P("a.png"), &a));
  ASSERT_TRUE(ReadPicture(P("c.ppm"), &b));
  EXPECT_NE(a.px, b.px);
}

// Pictures rendered at once share the process's one generator; each must still be the
// engine's picture for the seed, as if rendered alone.
TEST_F(RenderCli, PicturesRenderedAtOnceAreEachTheEnginesPicture) {
  // The folder must be there before the run; a missing one is refused, as
  // UnwritableOutputFolderFailsBeforeAnyWork checks.
  fs::create_directories(P("out"));
  std::string args = "--seed 77 --jobs 4 -o " + Quote(P("out"));
  const int count = 12;
  for (int i = 0; i < count; ++i) {
    // Every picture has its own size, from 180 x 90 to 257 x 123, so one written under another's
    // name cannot pass.
    WriteDomePng(P("d" + std::to_string(i) + ".png"), 180 + 7 * i, 90 + 3 * i);
    args += " " + Quote(P("d" + std::to_string(i) + ".png"));
  }
  const Outcome r = Render(args);
  ASSERT_EQ(r.status, 0) << r.err;
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    const int w = 180 + 7 * i, h = 90 + 3 * i;
    Image got;
    ASSERT_TRUE(ReadPicture(P("out/d" + std::to_string(i) + ".png"), &got));
    EXPECT_EQ(got.px, EnginePicture(DomeDepth(w, h), w, h, 77, false).px);
  }
}

TEST_F(RenderCli, BuiltinMapIsTheViewersBuiltinPicture) {
  const Outcome r = Render("--seed 99 --builtin 300x200 -o " + Quote(P("b.png")));
  ASSERT_EQ(r.status, 0) << r.err;
  Image got;
  ASSERT_TRUE(ReadPicture(P("b.png"), &got));
  std::vector<DWORD> depth(300 * 200);
  MakeDefaultDepth(depth.data(), 300, 200);
  const Image want = EnginePicture(depth, 300, 200, 99, false);
  EXPECT_EQ(got.px, want.px);
}

TEST_F(RenderCli, BadInputsInABatchFailAloneAndLeaveNoFile) {
  WriteDomePng(P("good1.png"), 120, 40);
  WriteDomePng(P("good2.png"), 110, 30);
  { std::ofstream(P("text.png")) << "this is not a picture\n"; }
  {
    // Half of a good file begins as a proper PNG does, so it gets past a look at the first bytes
    // and has to fail in the reading.
    const std::string whole = Slurp(P("good1.png"));
    std::ofstream(P("cut.png"), std::ios::binary) << whole.substr(0, whole.size() / 2);
  }
  fs::create_directories(P("folder.png"));
  fs::create_directories(P("out"));
  const char* bad[] = {"text.png", "cut.png", "missing.png", "folder.png"};
  std::string args = "-o " + Quote(P("out"));
  // The bad inputs stand between the good ones, so good2.png appears only if the batch goes on
  // after four failures.
  for (const char* n :
       {"good1.png", "text.png", "cut.png", "missing.png", "folder.png", "good2.png"})
    args += " " + Quote(P(n));
  const Outcome r = Render(args);
  // Status 1 means that some input failed; a wrong command line gives 2
  // (UsageErrorsExitTwoWithTheUsage).
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Lines(r.err).size(), 4u) << r.err;
  for (const char* n : bad) {
    const std::string prefix = "plexidoscope-render: " + P(n) + ": ";
    EXPECT_NE(r.err.find(prefix), std::string::npos) << n << "\n" << r.err;
  }
  EXPECT_EQ(Listing(P("out")), (std::vector<std::string>{"good1.png", "good2.png"}));
  Image img;
  ASSERT_TRUE(ReadPicture(P("out/good2.png"), &img));
  EXPECT_EQ(img.w, 110);
  EXPECT_EQ(img.h, 30);
}

TEST_F(RenderCli, FilesFromStandardInputRendersEachListedPath) {
  WriteDomePng(P("x.png"), 80, 20);
  WriteDomePng(P("y.png"), 70, 25);
  fs::create_directories(P("out"));
  { std::ofstream(P("list")) << P("x.png") << "\n\n" << P("y.png") << "\r\n"; }
  // The list, given on standard input, has an empty line and a line ending in CR LF. Status 0
  // needs the empty line skipped and the CR dropped, or each would name a file that does not
  // exist.
  const Outcome r = Render("--files-from - -o " + Quote(P("out")), P("list"));
  ASSERT_EQ(r.status, 0) << r.err;
  Image a, b;
  EXPECT_TRUE(ReadPicture(P("out/x.png"), &a));
  EXPECT_TRUE(ReadPicture(P("out/y.png"), &b));
  EXPECT_EQ(b.h, 25);
}

TEST_F(RenderCli, UnwritableOutputFolderFailsBeforeAnyWork) {
  fs::create_directories(P("locked"));
  fs::permissions(P("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  // Root writes anywhere it may; /proc takes no new files from anyone.
  std::string folder = P("locked");
  // The probe tells whether the permissions bind this user. If it can be created, the locked
  // folder proves nothing and /proc takes its place.
  if (std::ofstream(P("locked/probe")).good()) folder = "/proc";
  WriteDomePng(P("a.png"), 60, 20);
  for (const std::string& out : {folder, P("nowhere") + "/"}) {
    SCOPED_TRACE(out);
    // The missing input would give a line of its own if any input were looked at.
    const Outcome r =
        Render("-o " + Quote(out) + " " + Quote(P("a.png")) + " " + Quote(P("missing.png")));
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 looks at the start of the text only, so this asks that the message
    // begin with the program's name and the folder.
    EXPECT_EQ(r.err.rfind("plexidoscope-render: " + out, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST_F(RenderCli, StandardInputAndOutputRoundTripThroughPam) {
  const int w = 150, h = 50;
  // The dome as a PAM, fed on standard input.
  std::string pam = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                    "\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n";
  // PAM stores the top row first, so the rows go out in the Dome's own order, without the flip
  // DomeDepth makes. One byte stands for a pixel, which counts on the Dome being grey.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pam += (char)(Dome(x, y, w, h) & 0xFF);
  { std::ofstream(P("in.pam"), std::ios::binary) << pam; }
  const Outcome piped = Render("--seed 5 - -o -", P("in.pam"));
  ASSERT_EQ(piped.status, 0) << piped.err;
  Image got;
  ASSERT_TRUE(ParseNetpbm(piped.out, &got));
  const Image want = EnginePicture(DomeDepth(w, h), w, h, 5, false);
  EXPECT_EQ(got.w, w);
  EXPECT_EQ(got.h, h);
  EXPECT_EQ(got.px, want.px);

  // A PNG on standard input gives the same picture.
  WriteDomePng(P("in.png"), w, h);
  const Outcome png = Render("--seed 5 - -o -", P("in.png"));
  ASSERT_EQ(png.status, 0) << png.err;
  // Whole outputs are compared, header included, so the form of the input must leave no trace in
  // what is written.
  EXPECT_EQ(png.out, piped.out);
}

TEST_F(RenderCli, UsageErrorsExitTwoWithTheUsage) {
  WriteDomePng(P("a.png"), 40, 20);
  const std::string a = Quote(P("a.png"));
  // The file named is a real picture, so the command line alone is at fault. Besides values out of
  // range, the cases cover options that exclude each other, standard input named twice, two
  // pictures for one output, and colour asked of a grey format. In "--seed " + a, the path is
  // taken as the seed.
  const std::string cases[] = {"",
                               "--bogus " + a,
                               "--period 5 " + a,
                               "--period 2000 " + a,
                               "--depth-div 0 " + a,
                               "--oversample 9 " + a,
                               "--dots pink " + a,
                               "--seed -1 " + a,
                               "--seed " + a,
                               "--builtin 0x10",
                               "--builtin 20",
                               "--jobs 0 " + a,
                               "- -",
                               "--dots bw --texture " + a + " " + a,
                               a + " " + a + " -o " + Quote(P("one.png")),
                               a + " -o " + Quote(P("out.jpg")),
                               a + " " + a + " -o -",
                               "--dots colour " + a + " -o " + Quote(P("c.pgm"))};
  for (const std::string& args : cases) {
    SCOPED_TRACE(args);
    const Outcome r = Render(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("plexidoscope-render: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("usage: plexidoscope-render"), std::string::npos);
  }
  // The refusal must come before the output is opened.
  EXPECT_FALSE(fs::exists(P("one.png")));
}

TEST_F(RenderCli, HelpAndVersionGoToStandardOutput) {
  const Outcome help = Render("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--files-from"), std::string::npos);
  const Outcome version = Render("--version");
  EXPECT_EQ(version.status, 0);
  // Only the name in front is held, so any version number passes.
  EXPECT_EQ(version.out.rfind("plexidoscope-render ", 0), 0u);
}

TEST_F(RenderCli, AnOutputThatIsAnInputIsRefused) {
  WriteDomePng(P("a.png"), 40, 20);
  const std::string before = Slurp(P("a.png"));
  const Outcome same = Render(Quote(P("a.png")) + " -o " + Quote(P("a.png")));
  EXPECT_EQ(same.status, 1);
  EXPECT_NE(same.err.find("would replace the input"), std::string::npos) << same.err;
  // In a folder: a/b.png's output is the other input's name.
  fs::create_directories(P("o"));
  WriteDomePng(P("o/a.png"), 40, 20);
  const std::string inner = Slurp(P("o/a.png"));
  // Here a.png would be written to o/a.png, which is the second input, and that input's own output
  // has the same path. Comparing each file with itself alone would miss the first clash.
  const Outcome folder =
      Render("-o " + Quote(P("o")) + " " + Quote(P("a.png")) + " " + Quote(P("o/a.png")));
  EXPECT_EQ(folder.status, 1);
  // This covers both runs: a.png was named as an output in the first one and must still hold its
  // old bytes.
  EXPECT_EQ(Slurp(P("a.png")), before);
  EXPECT_EQ(Slurp(P("o/a.png")), inner);
}

TEST_F(RenderCli, AnExistingOutputIsReplacedWhole) {
  WriteDomePng(P("a.png"), 64, 32);
  { std::ofstream(P("out.png")) << "old"; }
  const Outcome r = Render("--seed 3 " + Quote(P("a.png")) + " -o " + Quote(P("out.png")));
  ASSERT_EQ(r.status, 0) << r.err;
  Image img;
  ASSERT_TRUE(ReadPicture(P("out.png"), &img));
  EXPECT_EQ(img.w, 64);
  size_t files = 0;
  // The two files are a.png and out.png. Folders are not counted, but any further file a new step
  // leaves in the scratch folder breaks the count.
  for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);  // no temporary file left beside it
}

// The variants: each keeps the repeat structure of its own parameters.
TEST_F(RenderCli, VariantsKeepTheirRepeats) {
  const int w = 240, h = 60;
  WriteDomePng(P("d.png"), w, h);
  const std::vector<DWORD> depth = DomeDepth(w, h);
  const std::string in = Quote(P("d.png"));
  // Engine's picture from the same seed, for the recoloured variants.
  const Image grey = EnginePicture(depth, w, h, 11, false);

  Image bw;
  ASSERT_EQ(Render("--seed 11 --dots bw " + in + " -o " + Quote(P("bw.png"))).status, 0);
  ASSERT_TRUE(ReadPicture(P("bw.png"), &bw));
  // The same seed gives the same grey dots, so each black or white pixel can be told from its grey
  // one: 127 turns black, 128 white.
  for (size_t i = 0; i < bw.px.size(); ++i)
    ASSERT_EQ(bw.px[i], (grey.px[i] & 0xFF) >= 128 ? 0xFFFFFFu : 0u) << i;

  Image colour;
  ASSERT_EQ(Render("--seed 11 --dots colour " + in + " -o " + Quote(P("c.ppm"))).status, 0);
  ASSERT_TRUE(ReadPicture(P("c.ppm"), &colour));
  EXPECT_GT(ExpectRepeats(colour, depth, 100, 4, false), 0);
  long coloured = 0;
  // Red differing from blue is enough to show colour, since a grey pixel has them equal. Random
  // dots agree now and then, hence a bound of half and not all.
  for (uint32_t p : colour.px) coloured += ((p >> 16) & 0xFF) != (p & 0xFF);
  EXPECT_GT(coloured, (long)colour.px.size() / 2);

  Image other;
  // No seed is needed, as only the repeats are checked. Inverted, period 70 and divisor 2 give S =
  // 70 - 69 / 2 = 36 and shifts up to 17, so the distances run from 19 to 36.
  ASSERT_EQ(Render("--period 70 --depth-div 2 --invert " + in + " -o " + Quote(P("p.png"))).status,
            0);
  ASSERT_TRUE(ReadPicture(P("p.png"), &other));
  EXPECT_GT(ExpectRepeats(other, depth, 70, 2, true), 0);

  Image one;
  ASSERT_EQ(Render("--seed 11 --oversample 1 " + in + " -o " + Quote(P("o1.png"))).status, 0);
  ASSERT_TRUE(ReadPicture(P("o1.png"), &one));
  // One sample per pixel must change nothing at all, so this is held to the engine's exact pixels.
  EXPECT_EQ(one.px, grey.px);

  // Oversampled, the far plane (depth 0, outside the dome) still repeats every period.
  Image over;
  ASSERT_EQ(Render("--oversample 4 " + in + " -o " + Quote(P("o4.png"))).status, 0);
  ASSERT_TRUE(ReadPicture(P("o4.png"), &over));
  ASSERT_EQ(over.w, w);
  for (int x = 100; x < w; ++x) ASSERT_EQ(over.at(x, 0), over.at(x - 100, 0)) << x;

  Image guided;
  ASSERT_EQ(Render("--seed 11 --guides " + in + " -o " + Quote(P("g.png"))).status, 0);
  ASSERT_TRUE(ReadPicture(P("g.png"), &guided));
  // The guides add rows on top and leave the picture's own height as it was, so the extra height
  // is the band.
  const int band = guided.h - h;
  ASSERT_GT(band, 0);
  // Below the band, the engine's picture.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(guided.at(x, band + y), grey.at(x, y));
  // In the band's middle row, two black dots one period apart.
  int first = -1, last = -1;
  // The first black pixel sets both ends and later ones move only last, which leaves the leftmost
  // and the rightmost black pixel of the row.
  for (int x = 0; x < w; ++x)
    if (guided.at(x, band / 2) == 0) (first < 0 ? first : last) = x, last = x;
  // The span is one period plus a dot's width less one: dots 9 wide would give 108. The bounds
  // scale with the band, so the dots' exact size is left open.
  EXPECT_EQ(last - first > 100 - 2 * band && last - first < 100 + band, true);
}

TEST_F(RenderCli, TextureGivesTheFreshDots) {
  const int w = 200, h = 40;
  WriteDomePng(P("d.png"), w, h);
  // A pattern of 7 x 5 distinct colours.
  auto pattern = [](int x, int y) {
    // The steps keep red at 180 or less and green at 160 or less, so no channel spills into the
    // next and each of the 35 places has its own colour.
    return 0xFF000000u | (uint32_t)(x * 30) << 16 | (uint32_t)(y * 40) << 8 | 77u;
  };
  testpng::WriteFile(P("t.png"), testpng::Encode(7, 5, pattern));
  ASSERT_EQ(Render("--texture " + Quote(P("t.png")) + " " + Quote(P("d.png")) + " -o " +
                   Quote(P("o.ppm")))
                .status,
            0);
  Image img;
  ASSERT_TRUE(ReadPicture(P("o.ppm"), &img));
  // Every fresh dot is the pattern's pixel at its place, tiled from the top-left corner.
  const std::vector<DWORD> depth = DomeDepth(w, h);
  long fresh = 0;
  for (int y = 0; y < h; ++y) {
    const std::vector<int> dist = CopyDistances(depth, w, h, y, 100, 4, false);
    for (int x = 0; x < w; ++x) {
      if (dist[x] != 0) continue;
      ++fresh;
      // The alpha byte is masked off because Image keeps none.
      ASSERT_EQ(img.at(x, y), pattern(x % 7, y % 5) & 0xFFFFFFu) << x << ", " << y;
    }
  }
  // The shortest separation is 100 - 24 = 76, so at least the first 76 pixels of every row are
  // fresh; rows starting on the far plane have 100.
  EXPECT_GT(fresh, 76L * h);
  // Together with the loop above this accounts for every pixel: it is either the pattern's or a
  // copy at its distance.
  EXPECT_GT(ExpectRepeats(img, DomeDepth(w, h), 100, 4, false), 0);
}

}  // namespace
