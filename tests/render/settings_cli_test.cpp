// plexidoscope-render run with its command-line forms, refused settings, narrow pictures
// and the viewer's size rule, its pictures held to the viewer's own loader and pass.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CGPlexidoscope.h"
#include "generator.h"
#include "klog.h"
#include "test_dir.h"
#include "test_png.h"
#include "win32/gdiplus.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// The grey samples of a PAM the program wrote, top row first.
bool ReadGreyPam(const std::string& bytes, int* w, int* h, std::vector<uint8_t>* samples) {
  std::istringstream s(bytes);
  std::string key;
  s >> key;
  if (key != "P7") return false;
  int depth = 0;
  while (s >> key && key != "ENDHDR") {
    if (key == "WIDTH") s >> *w;
    if (key == "HEIGHT") s >> *h;
    if (key == "DEPTH") s >> depth;
  }
  s.get();
  const size_t start = (size_t)s.tellg();
  if (depth != 1 || bytes.size() != start + (size_t)*w * (size_t)*h) return false;
  samples->assign(bytes.begin() + (ptrdiff_t)start, bytes.end());
  return true;
}

uint32_t Varied(int x, int y) {
  const uint32_t r = (x * 7 + y * 3) & 0xFF, g = (x * 13 + y) & 0xFF, b = (x + y * 11) & 0xFF;
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

class RenderSettingsCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
  }
  static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(token_); }
  void SetUp() override {
    dir_ = testdir::ForThisTest("plx_render_settings");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    g_logManager.Setup((dir_.string() + "/").c_str(), "loader", 10, 0);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  std::string Depth(const std::string& name, int w, int h) {
    testpng::WriteFile(P(name), testpng::Encode(w, h, Varied));
    return P(name);
  }

  Outcome Render(const std::string& args) {
    Outcome r;
    const std::string out = P(".stdout"), err = P(".stderr");
    const std::string cmd = std::string(PLX_RENDER_BIN) + " " + args + " < /dev/null > " +
                            Quote(out) + " 2> " + Quote(err);
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  // The viewer's picture of a file from a seed: its loader's depth buffer, its pass, top
  // row first.
  std::vector<uint8_t> ViewersPicture(const std::string& path, uint32_t seed, bool invert, int* w,
                                      int* h) {
    CGPlexidoscope state;
    state.invert = invert;
    EXPECT_TRUE(state.LoadDepthImage(nullptr, path.c_str()));
    *w = state.depth_width;
    *h = state.depth_height;
    std::vector<DWORD> out((size_t)*w * (size_t)*h);
    render::SeedEngineGenerator(seed);
    RenderStereogram(&state, out.data(), *w, *h);
    std::vector<uint8_t> grey(out.size());
    for (int y = 0; y < *h; ++y)
      for (int x = 0; x < *w; ++x)
        grey[(size_t)y * *w + x] = (uint8_t)(out[(size_t)(*h - 1 - y) * *w + x] & 0xFF);
    return grey;
  }

  static ULONG_PTR token_;
  fs::path dir_;
};
ULONG_PTR RenderSettingsCli::token_ = 0;

TEST_F(RenderSettingsCli, ShortOptionsBundleAndTakeAttachedValues) {
  const std::string in = Quote(Depth("d.png", 130, 40));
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
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0].rfind("plexidoscope-render: seed ", 0), 0u);
    EXPECT_EQ(lines[1], "plexidoscope-render: " + P("d.png") + " -> " + P(c.out));
  }
}

TEST_F(RenderSettingsCli, SettingsThatCannotBeViewedAreRefused) {
  const std::string in = Quote(Depth("d.png", 200, 40));
  const std::string out = " -o " + Quote(P("o.png"));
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
    ASSERT_GE(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0], std::string("plexidoscope-render: ") + c.line);
    EXPECT_EQ(lines[1].rfind("usage: plexidoscope-render", 0), 0u);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(P("o.png")));
  }
  // The divisors named work.
  for (const std::string& args :
       {"--depth-div 2 " + in + out, "--period 8 --depth-div 8 " + in + out,
        "--period 20 --depth-div 3 --invert --oversample 3 " + in + out}) {
    SCOPED_TRACE(args);
    const Outcome r = Render(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(RenderSettingsCli, APictureNarrowerThanOnePeriodIsWrittenWithAWarning) {
  const std::string narrow = Depth("narrow.png", 60, 30);
  const std::string wide = Depth("wide.png", 101, 30);
  const std::string edge = Depth("edge.png", 76, 30);
  fs::create_directories(P("out"));
  Outcome r = Render("--seed 4 -o " + Quote(P("out")) + " " + Quote(narrow) + " " + Quote(wide));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.err),
            std::vector<std::string>{"plexidoscope-render: " + narrow +
                                     ": warning: the picture is no wider than one period (60 "
                                     "<= 100 pixels); its far plane has no repeat to fuse"});
  EXPECT_TRUE(fs::is_regular_file(P("out/narrow.png")));
  EXPECT_TRUE(fs::is_regular_file(P("out/wide.png")));

  // Inverted, the far plane repeats at 76.
  r = Render("--invert " + Quote(edge) + " -o " + Quote(P("edge.pam")));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("(76 <= 76 pixels)"), std::string::npos) << r.err;
  r = Render("--invert " + Quote(wide) + " -o " + Quote(P("wide.pam")));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // Sized as the viewer sizes it, the picture is 256 wide.
  r = Render("--viewer-size " + Quote(narrow) + " -o " + Quote(P("fitted.pam")));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// With --viewer-size, the picture of a file of any size is the one the viewer shows after
// loading it: the loader's depth buffer, the pass, the same seed.
TEST_F(RenderSettingsCli, ViewerSizeGivesTheViewersPictureOfAnyImage) {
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
    int w = 0, h = 0;
    std::vector<uint8_t> got;
    ASSERT_TRUE(ReadGreyPam(Slurp(P("v.pam")), &w, &h, &got));
    int vw = 0, vh = 0;
    const std::vector<uint8_t> want = ViewersPicture(in, c.seed, c.invert, &vw, &vh);
    ASSERT_EQ(w, vw);
    ASSERT_EQ(h, vh);
    EXPECT_TRUE(got == want);

    // Without it the picture keeps the image's size, and is the viewer's only when that
    // size is within the viewer's.
    const Outcome plain =
        Render("--seed " + std::to_string(c.seed) + (c.invert ? " --invert " : " ") + Quote(in) +
               " -o " + Quote(P("p.pam")));
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::vector<uint8_t> own;
    ASSERT_TRUE(ReadGreyPam(Slurp(P("p.pam")), &w, &h, &own));
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    const bool within = c.w >= 256 && c.w <= 2048 && c.h >= 256 && c.h <= 2048;
    EXPECT_EQ(own == want, within);
  }
}

TEST_F(RenderSettingsCli, ViewerSizeLeavesTheBuiltinMapAtItsSize) {
  const Outcome r = Render("--viewer-size --seed 3 --builtin 120x90 -o " + Quote(P("b.pam")));
  ASSERT_EQ(r.status, 0) << r.err;
  int w = 0, h = 0;
  std::vector<uint8_t> got;
  ASSERT_TRUE(ReadGreyPam(Slurp(P("b.pam")), &w, &h, &got));
  EXPECT_EQ(w, 120);
  EXPECT_EQ(h, 90);
}

}  // namespace
