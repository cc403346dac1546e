// The viewing geometry and the print options of plexidoscope-render, held to what each
// promises: separations from their formula, magnified dots as blocks, guides where they
// are asked for, the pattern's start, reversed depth for crossed eyes, smoothing, and the
// command line that asks for them.
#include "geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "draw.h"
#include "options.h"
#include "settings_check.h"
#include "smooth.h"
#include "test_png.h"

namespace {

using namespace render;

// A picture read back: top row first, 0x00RRGGBB.
struct Image {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
};

// A binary PGM or PPM of maxval 255.
bool ReadPnm(const std::string& bytes, Image* img) {
  std::istringstream s(bytes);
  std::string magic;
  int maxval = 0;
  s >> magic >> img->w >> img->h >> maxval;
  s.get();
  const int channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
  if (channels == 0 || maxval != 255 || img->w <= 0 || img->h <= 0) return false;
  const size_t start = (size_t)s.tellg();
  if (bytes.size() != start + (size_t)img->w * img->h * channels) return false;
  img->px.resize((size_t)img->w * img->h);
  for (size_t i = 0; i < img->px.size(); ++i) {
    const unsigned char* p = (const unsigned char*)bytes.data() + start + i * channels;
    img->px[i] = channels == 1 ? p[0] * 0x010101u : (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
  }
  return true;
}

class Geometry : public clitest::ScratchTest {
 protected:
  // The picture the program draws with `args` (inputs named in them).
  Image Draw(const std::string& args) {
    const clitest::Outcome r = Shell("$R " + args + " -o out.ppm");
    Image img;
    EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
    if (r.status == 0) {
      EXPECT_TRUE(ReadPnm(clitest::Slurp(P("out.ppm")), &img)) << args;
    }
    return img;
  }
  // A depth image w x h of the given grey levels.
  void WriteDepth(const std::string& name, int w, int h,
                  const std::function<int(int x, int y)>& level) {
    testpng::WriteFile(P(name), testpng::Encode(w, h, [&](int x, int y) {
                         return 0xFF000000u | (uint32_t)level(x, y) * 0x010101u;
                       }));
  }
  // A texture one row high whose every column has a colour of its own.
  void WriteColumns(const std::string& name, int w) {
    testpng::WriteFile(P(name), testpng::Encode(w, 1, [](int x, int) { return Column(x); }));
  }
  static uint32_t Column(int x) { return 0xFF000000u | 0x100000u | (uint32_t)x; }
};

int Round(double v) {
  return (int)std::floor(v + 0.5);
}

// The separations of every depth are those of the formula, s = (1 - mu z) E / (2 - mu z),
// rounded, for E and mu from the physical units or from the planes (E = 2 far,
// mu = 2 (far - near) / (2 far - near)); the viewer's period and divisor keep the engine's.
TEST(GeometrySeparations, FollowTheFormulaFromEverySource) {
  struct Case {
    const char* name;
    std::function<void(DrawOptions*)> set;
    double eyes, mu;  // 0: the engine's table
    int scale;
    bool reversed;
    int far, near;  // of the far plane (depth 0) and the nearest (255), in wide pixels
  } cases[] = {
      {"physical defaults", [](DrawOptions* o) { o->separations = SeparationSource::kPhysical; },
       240, 1.0 / 3, 1, false, 120, 96},
      {"300 dpi",
       [](DrawOptions* o) {
         o->separations = SeparationSource::kPhysical;
         o->dpi = 300;
       },
       750, 1.0 / 3, 1, false, 375, 300},
      {"150 dpi, 50 mm",
       [](DrawOptions* o) {
         o->separations = SeparationSource::kPhysical;
         o->dpi = 150;
         o->eyeSeparationMm = 50;
       },
       50 / 25.4 * 150, 1.0 / 3, 1, false, 148, 118},
      {"depth of field 0.5",
       [](DrawOptions* o) {
         o->separations = SeparationSource::kPhysical;
         o->depthOfField = 0.5;
       },
       240, 0.5, 1, false, 120, 80},
      {"planes 60, 90",
       [](DrawOptions* o) {
         o->separations = SeparationSource::kPlanes;
         o->nearSeparation = 60;
         o->farSeparation = 90;
       },
       180, 2.0 * 30 / 120, 1, false, 90, 60},
      {"planes 37, 121",
       [](DrawOptions* o) {
         o->separations = SeparationSource::kPlanes;
         o->nearSeparation = 37;
         o->farSeparation = 121;
       },
       242, 2.0 * 84 / 205, 1, false, 121, 37},
      {"oversampled 3 times",
       [](DrawOptions* o) {
         o->separations = SeparationSource::kPhysical;
         o->oversample = 3;
       },
       240, 1.0 / 3, 3, false, 360, 288},
      {"magnified twice",
       [](DrawOptions* o) {
         o->separations = SeparationSource::kPhysical;
         o->magnify = 2;
       },
       120, 1.0 / 3, 1, false, 60, 48},
      {"crossed eyes",
       [](DrawOptions* o) {
         o->separations = SeparationSource::kPhysical;
         o->crosseyed = true;
       },
       240, 1.0 / 3, 1, true, 96, 120},
      {"crossed eyes, inverted",
       [](DrawOptions* o) {
         o->separations = SeparationSource::kPhysical;
         o->crosseyed = true;
         o->invert = true;
       },
       240, 1.0 / 3, 1, false, 120, 96},
      {"the viewer's", [](DrawOptions*) {}, 0, 0, 1, false, 100, 76},
      {"the viewer's, crossed eyes", [](DrawOptions* o) { o->crosseyed = true; }, 0, 0, 1, true, 58,
       76},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawOptions o;
    c.set(&o);
    const render::Geometry g = GeometryOf(o);
    EXPECT_EQ(g.scale, c.scale);
    EXPECT_EQ(g.separation[0], c.far);
    EXPECT_EQ(g.separation[255], c.near);
    if (c.eyes == 0) continue;
    EXPECT_NEAR(g.eyes, c.eyes, 1e-9);
    EXPECT_NEAR(g.depthOfField, c.mu, 1e-9);
    for (int d = 0; d < 256; ++d) {
      const double z = (c.reversed ? 255 - d : d) / 255.0;
      ASSERT_EQ(g.separation[d], Round(c.scale * (1 - c.mu * z) * c.eyes / (2 - c.mu * z))) << d;
    }
  }
}

// Drawn, a far plane and a near one repeat at the separations asked for: the viewer's rule
// a separation to the left of each pixel, the symmetric one about each point.
TEST_F(Geometry, PlanesRepeatAtTheirSeparationsInThePicture) {
  const int w = 640, h = 6, step = 320;
  WriteDepth("planes.png", w, h, [](int x, int) { return x < step ? 0 : 255; });
  WriteColumns("columns.png", w);
  struct Case {
    std::string options;
    int far, near;
  } cases[] = {{"--near 60 --far 90", 90, 60},
               {"--near 41 --far 101", 101, 41},
               {"--dpi 150 --eye-sep 50", 148, 118},
               {"--dpi 96", 120, 96}};
  for (const Case& c : cases) {
    for (const char* algorithm : {"viewer", "symmetric"}) {
      SCOPED_TRACE(c.options + " " + algorithm);
      const Image img = Draw("--algorithm " + std::string(algorithm) + " " + c.options +
                             " --texture columns.png planes.png");
      ASSERT_EQ(img.w, w);
      for (int y = 0; y < h; ++y) {
        if (std::string(algorithm) == "viewer") {
          for (int x = c.far; x < step; ++x) ASSERT_EQ(img.at(x, y), img.at(x - c.far, y)) << x;
          for (int x = step + c.near; x < w; ++x)
            ASSERT_EQ(img.at(x, y), img.at(x - c.near, y)) << x;
        } else {
          // Each point's two pixels, s/2 rounded up on odd buffer rows; the far points near
          // the step, which the near plane hides from one eye, are left out.
          const int r = h - 1 - y;
          auto pairOf = [&](int x, int s) {
            const int left = x - (s + (s & r & 1)) / 2;
            return img.at(left, y) == img.at(left + s, y);
          };
          for (int x = c.far / 2 + 1; x < step - 40; ++x) ASSERT_TRUE(pairOf(x, c.far)) << x;
          for (int x = step; x + c.near / 2 + 1 < w; ++x) ASSERT_TRUE(pairOf(x, c.near)) << x;
        }
      }
    }
  }
}

// Every dot of a magnified picture is an N x N block, and the blocks are the picture drawn
// without magnification, whose separations count dots: the viewer's period, or the physical
// geometry at N times the resolution (N times as many pixels an inch, as many dots).
TEST_F(Geometry, MagnifiedDotsAreBlocksOfThePlainPicture) {
  const int w = 300, h = 40;
  WriteDepth("dome.png", w, h, [](int x, int y) { return clitest::Dome(x, y, 300, 40) & 0xFF; });
  for (int n : {2, 3}) {
    for (const std::string& algorithm : {std::string("viewer"), std::string("symmetric")}) {
      SCOPED_TRACE(algorithm + " x" + std::to_string(n));
      const std::string plainArgs = "--seed 4 --algorithm " + algorithm +
                                    (algorithm == "symmetric" ? " --dpi 96" : "") + " dome.png";
      const std::string bigArgs =
          "--seed 4 --algorithm " + algorithm + " --magnify " + std::to_string(n) +
          (algorithm == "symmetric" ? " --dpi " + std::to_string(96 * n) : "") + " dome.png";
      const Image plain = Draw(plainArgs), big = Draw(bigArgs);
      ASSERT_EQ(big.w, n * w);
      ASSERT_EQ(big.h, n * h);
      for (int y = 0; y < big.h; ++y)
        for (int x = 0; x < big.w; ++x)
          ASSERT_EQ(big.at(x, y), plain.at(x / n, y / n)) << x << ", " << y;
    }
  }
}

// The marks of one guide band: the columns of its black pixels' runs in the band's rows.
struct Marks {
  int count = 0;
  std::vector<int> left, right;  // the first and last columns of each mark
  int rows = 0;                  // rows holding black pixels
};

Marks MarksIn(const Image& img, int first, int rows) {
  Marks m;
  std::vector<bool> column(img.w, false);
  for (int y = first; y < first + rows; ++y) {
    bool any = false;
    for (int x = 0; x < img.w; ++x) {
      const uint32_t p = img.at(x, y);
      EXPECT_TRUE(p == 0 || p == 0xFFFFFFu) << x << ", " << y;
      if (p == 0) column[x] = any = true;
    }
    m.rows += any;
  }
  for (int x = 0; x < img.w; ++x) {
    if (!column[x] || (x > 0 && column[x - 1])) continue;
    int end = x;
    while (end + 1 < img.w && column[end + 1]) ++end;
    m.left.push_back(x);
    m.right.push_back(end);
    ++m.count;
  }
  return m;
}

// Guides go above, below or both, in bands of their own beside an unchanged picture: two
// marks one far-plane separation apart about the middle, of the size asked for.
TEST_F(Geometry, GuidesGoWhereTheyAreAskedFor) {
  const int w = 400, h = 200;
  WriteDepth("flat.png", w, h, [](int, int) { return 0; });
  struct Case {
    std::string guides;
    bool top, bottom;
  } places[] = {{"--guides", true, false},
                {"--guides top", true, false},
                {"--guides=bottom", false, true},
                {"--guides both", true, true}};
  // Inverted, the far plane repeats at the effective period: 76 for the viewer's defaults.
  const struct {
    std::string algorithm;
    int separation;
  } modes[] = {{"viewer", 100}, {"viewer --invert", 76}, {"symmetric", 120}};
  for (const auto& mode : modes) {
    const std::string& algorithm = mode.algorithm;
    const int separation = mode.separation;
    const Image bare = Draw("--seed 9 --algorithm " + algorithm + " flat.png");
    for (const Case& c : places) {
      for (int size : {0, 20, 7}) {
        SCOPED_TRACE(algorithm + " " + c.guides + " size " + std::to_string(size));
        const Image img =
            Draw("--seed 9 --algorithm " + algorithm + " " + c.guides +
                 (size > 0 ? " --guide-size " + std::to_string(size) : "") + " flat.png");
        const int band = size > 0 ? 2 * size : GuideBandHeight(h);
        const int top = c.top ? band : 0, bottom = c.bottom ? band : 0;
        ASSERT_EQ(img.w, w);
        ASSERT_EQ(img.h, h + top + bottom);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) ASSERT_EQ(img.at(x, top + y), bare.at(x, y));
        for (int b = 0; b < 2; ++b) {
          const bool here = b == 0 ? c.top : c.bottom;
          if (!here) continue;
          const Marks m = MarksIn(img, b == 0 ? 0 : top + h, band);
          ASSERT_EQ(m.count, 2);
          // Their centres one separation apart, about the middle.
          const double a = (m.left[0] + m.right[0]) / 2.0, z = (m.left[1] + m.right[1]) / 2.0;
          EXPECT_NEAR(z - a, separation, 0.5);
          EXPECT_NEAR((a + z) / 2, w / 2.0, 1);
          if (size > 0) {
            EXPECT_EQ(m.right[0] - m.left[0] + 1, size);
            EXPECT_EQ(m.rows, size);
          }
        }
      }
    }
  }
  // A word after --guides that is no place is an input.
  const clitest::Outcome r = Shell("$R --guides flat.png -o g.ppm");
  EXPECT_EQ(r.status, 0) << r.err;
}

// The pattern starts where asked: every pixel of the far plane shows the texture's pixel
// of its chain (the pixels a far-plane separation apart) nearest the start, the left edge
// or the middle column, so the texture lies undistorted there and repeats outwards.
TEST_F(Geometry, ThePatternStartsWhereAsked) {
  const int w = 600, h = 4, c = w / 2;
  WriteDepth("far.png", w, h, [](int, int) { return 0; });
  WriteColumns("columns.png", w);
  struct Case {
    std::string options;
    bool centre;
    int separation;
  } cases[] = {{"", false, 100},
               {"--start left", false, 100},
               {"--start centre", true, 100},
               {"--algorithm symmetric", true, 120},
               {"--algorithm symmetric --start centre", true, 120},
               {"--algorithm symmetric --start left", false, 120}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.options);
    auto distance = [&](int x) { return k.centre ? (x >= c ? 2 * (x - c) : 2 * (c - x) - 1) : x; };
    const Image img = Draw(k.options + " --texture columns.png far.png");
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int nearest = x;
        for (int q = x % k.separation; q < w; q += k.separation)
          if (distance(q) < distance(nearest)) nearest = q;
        ASSERT_EQ(img.at(x, y), Column(nearest) & 0xFFFFFFu) << x << ", " << y;
      }
    }
  }
}

// For crossed eyes the depth is reversed: the viewer's picture is its inverted one, the
// symmetric one that of the inverted depth map, and --invert with it cancels.
TEST_F(Geometry, CrossedEyesSeeTheDepthReversed) {
  const int w = 320, h = 30;
  auto dome = [](int x, int y) { return (int)(clitest::Dome(x, y, 320, 30) & 0xFF); };
  WriteDepth("dome.png", w, h, dome);
  WriteDepth("reversed.png", w, h, [&](int x, int y) { return 255 - dome(x, y); });
  EXPECT_EQ(Draw("--seed 2 --crosseyed dome.png").px, Draw("--seed 2 --invert dome.png").px);
  EXPECT_EQ(Draw("--seed 2 --crosseyed --invert dome.png").px, Draw("--seed 2 dome.png").px);
  EXPECT_EQ(Draw("--seed 2 --algorithm symmetric --crosseyed dome.png").px,
            Draw("--seed 2 --algorithm symmetric reversed.png").px);
  EXPECT_NE(Draw("--seed 2 --algorithm symmetric --crosseyed dome.png").px,
            Draw("--seed 2 --algorithm symmetric dome.png").px);
}

// Smoothing keeps a flat map flat, turns a step into a ramp across the window that is
// symmetric about it, and is what is drawn.
TEST_F(Geometry, SmoothingSoftensStepsAndIsWhatIsDrawn) {
  const int w = 60, h = 20, step = 30;
  for (int radius : {0, 1, 3, 8}) {
    SCOPED_TRACE(radius);
    DepthMap flat, stepped, out;
    flat.width = stepped.width = w;
    flat.height = stepped.height = h;
    flat.pixels.Resize(w * h);
    stepped.pixels.Resize(w * h);
    for (int i = 0; i < w * h; ++i) {
      flat.pixels[i] = 77u * 0x010101u;
      stepped.pixels[i] = (i % w >= step ? 255u : 0u) * 0x010101u;
    }
    SmoothDepth(flat, radius, &out);
    for (DWORD p : out.pixels) ASSERT_EQ(p, 77u * 0x010101u);
    SmoothDepth(stepped, radius, &out);
    ASSERT_EQ(out.width, w);
    for (int y = 0; y < h; ++y) {
      const DWORD* row = out.pixels.data() + (size_t)y * w;
      for (int x = 0; x < w; ++x) {
        const int v = (int)(row[x] & 0xFF);
        ASSERT_EQ(row[x], (DWORD)v * 0x010101u);
        if (x < step - radius) ASSERT_EQ(v, 0) << x;
        if (x >= step + radius) ASSERT_EQ(v, 255) << x;
        if (x > 0) ASSERT_GE(v, (int)(row[x - 1] & 0xFF)) << x;
        // A mean of 255s and 0s mirrored about the step adds up to 255, less rounding.
        if (x >= step) ASSERT_NEAR(v + (int)(row[2 * step - 1 - x] & 0xFF), 255, 1) << x;
      }
      if (radius > 0) ASSERT_GT((int)(row[step] & 0xFF), 127);
    }
  }
  // The program draws the smoothed map.
  const int W = 200, H = 50;
  DepthMap box, smoothed;
  box.width = W;
  box.height = H;
  box.pixels.Resize(W * H);
  for (int i = 0; i < W * H; ++i)
    box.pixels[i] = (i % W > 60 && i % W < 140 && i / W > 10 && i / W < 40 ? 220u : 0u) * 0x010101u;
  SmoothDepth(box, 4, &smoothed);
  // Rows are bottom-up in the map, top-down in the file.
  WriteDepth("box.png", W, H,
             [&](int x, int y) { return (int)(box.pixels[(H - 1 - y) * W + x] & 0xFF); });
  WriteDepth("smoothed.png", W, H,
             [&](int x, int y) { return (int)(smoothed.pixels[(H - 1 - y) * W + x] & 0xFF); });
  EXPECT_EQ(Draw("--seed 6 --smooth 4 box.png").px, Draw("--seed 6 smoothed.png").px);
  EXPECT_NE(Draw("--seed 6 --smooth 4 box.png").px, Draw("--seed 6 box.png").px);
}

// The memory a job holds for its picture is the picture that is drawn.
TEST(GeometryLayout, PictureBytesAreThoseOfThePictureDrawn) {
  const int w = 123, h = 45;
  DepthMap depth;
  depth.width = w;
  depth.height = h;
  depth.pixels.Resize(w * h);
  for (int i = 0; i < w * h; ++i) depth.pixels[i] = (i % 7 == 0 ? 200u : 10u) * 0x010101u;
  for (int magnify : {1, 2, 5}) {
    for (int place = -1; place < 3; ++place) {
      for (int size : {0, 9}) {
        DrawOptions o;
        o.magnify = magnify;
        o.guides = place >= 0;
        o.guidePlace = (GuidePlace)std::max(0, place);
        o.guideSize = size;
        o.period = 40;
        o.depthDiv = 8;
        Picture picture;
        DrawStereogram(depth, o, nullptr, &picture);
        const PictureLayout layout = LayoutOf(o, w, h);
        ASSERT_EQ(picture.width, layout.width);
        ASSERT_EQ(picture.height, layout.height);
        ASSERT_EQ(PictureBytes(o, w, h), (uint64_t)picture.width * picture.height * 4)
            << magnify << " " << place << " " << size;
      }
    }
  }
}

struct Parsed {
  ParseResult result;
  Options options;
  std::string error;
};

Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "plexidoscope-render");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  Parsed p;
  p.result = ParseOptions((int)argv.size(), argv.data(), &p.options, &p.error);
  return p;
}

TEST(GeometryOptions, WaysOfGivingSeparationsAreNotMixed) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // empty: accepted
  } cases[] = {
      {{"--near", "50", "a.png"}, "--near and --far go together"},
      {{"--far", "90", "a.png"}, "--near and --far go together"},
      {{"--near", "90", "--far", "60", "a.png"}, "--near 90 must be less than --far 60"},
      {{"--near", "60", "--far", "90", "--period", "100", "a.png"},
       "--near/--far and --period exclude each other"},
      {{"--near", "60", "--far", "90", "--eye-sep", "60", "a.png"},
       "--near/--far and --eye-sep exclude each other"},
      {{"--depth-div", "3", "--dpi", "300", "a.png"}, "--depth-div and --dpi exclude each other"},
      {{"--algorithm", "symmetric", "--period", "90", "a.png"},
       "--algorithm symmetric takes its separations from --near/--far or --dpi, --eye-sep and "
       "--depth-of-field, not --period"},
      {{"--guide-size", "20", "a.png"}, "--guide-size needs --guides"},
      {{"--guides=left", "a.png"}, "--guides takes top, bottom or both, not 'left'"},
      {{"--start", "middle", "a.png"}, "--start needs left or centre, not 'middle'"},
      {{"--algorithm", "sirds", "a.png"}, "--algorithm needs viewer or symmetric, not 'sirds'"},
      {{"--depth-of-field", "1", "a.png"},
       "--depth-of-field needs a number between 0 and 1, such as 0.33 or 1/3"},
      {{"--depth-of-field", "0", "a.png"},
       "--depth-of-field needs a number between 0 and 1, such as 0.33 or 1/3"},
      {{"--depth-of-field", "-0.5", "a.png"},
       "--depth-of-field needs a number between 0 and 1, such as 0.33 or 1/3"},
      {{"--depth-of-field", "1e-1", "a.png"},
       "--depth-of-field needs a number between 0 and 1, such as 0.33 or 1/3"},
      {{"--eye-sep", "5", "a.png"}, "--eye-sep needs millimetres, 10..1000"},
      {{"--dpi", "9", "a.png"}, "--dpi needs a number 10..9600"},
      {{"--magnify", "17", "a.png"}, "--magnify needs a number 1..16"},
      {{"--smooth", "65", "a.png"}, "--smooth needs a number 0..64"},
      {{"--near", "7", "--far", "90", "a.png"}, "--near needs a number 8..4096"},
      {{"--guides", "--guide-size", "1", "a.png"}, "--guide-size needs a number 2..256"},
      {{"--near", "60", "--far", "90", "--algorithm", "symmetric", "a.png"}, ""},
      {{"--depth-of-field", "1/3", "--eye-sep", "62.5", "--dpi", "300", "a.png"}, ""},
      {{"--crosseyed", "--magnify", "4", "--start", "center", "--smooth", "2", "a.png"}, ""},
      {{"--guides", "both", "--guide-size", "16", "a.png"}, ""},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.args);
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    if (std::string(c.error).empty()) {
      EXPECT_EQ(p.result, ParseResult::kRun) << p.error;
    } else {
      EXPECT_EQ(p.result, ParseResult::kUsageError);
      EXPECT_EQ(p.error, c.error);
    }
  }
  // What each way sets.
  Parsed p = Parse({"--algorithm", "symmetric", "a.png"});
  EXPECT_EQ(p.options.draw.separations, SeparationSource::kPhysical);
  p = Parse({"--near", "60", "--far", "90", "a.png"});
  EXPECT_EQ(p.options.draw.separations, SeparationSource::kPlanes);
  EXPECT_EQ(p.options.draw.nearSeparation, 60);
  EXPECT_EQ(p.options.draw.farSeparation, 90);
  p = Parse({"--depth-of-field", "1/3", "--eye-sep", "62.5", "--dpi", "300", "a.png"});
  EXPECT_EQ(p.options.draw.separations, SeparationSource::kPhysical);
  EXPECT_DOUBLE_EQ(p.options.draw.depthOfField, 1.0 / 3);
  EXPECT_DOUBLE_EQ(p.options.draw.eyeSeparationMm, 62.5);
  EXPECT_EQ(p.options.draw.dpi, 300);
  p = Parse({"--guides", "both", "--guide-size", "16", "a.png"});
  EXPECT_EQ(p.options.draw.guidePlace, GuidePlace::kBoth);
  EXPECT_EQ(p.options.draw.guideSize, 16);
  ASSERT_EQ(p.options.inputs.size(), 1u);
  p = Parse({"a.png"});
  EXPECT_EQ(p.options.draw.separations, SeparationSource::kPeriod);
  EXPECT_TRUE(IsEnginePicture(p.options.draw));
}

// A viewing geometry whose nearest separation is under 8 dots is refused, naming the least
// resolution that works with it, which does.
TEST(GeometryOptions, UnviewableGeometryNamesTheLeastResolutionThatWorks) {
  struct Case {
    int dpi, magnify, oversample;
    double mm, mu;
  } cases[] = {{10, 4, 1, 63.5, 1.0 / 3},
               {96, 2, 1, 63.5, 0.95},
               {40, 8, 3, 20, 0.5},
               {9600, 16, 1, 10, 0.999}};
  for (const Case& c : cases) {
    DrawOptions o;
    o.separations = SeparationSource::kPhysical;
    o.dpi = c.dpi;
    o.magnify = c.magnify;
    o.oversample = c.oversample;
    o.eyeSeparationMm = c.mm;
    o.depthOfField = c.mu;
    const std::string line = UnusableSettings(o);
    SCOPED_TRACE(line);
    ASSERT_EQ(line.rfind("--dpi " + std::to_string(c.dpi) + " gives separations down to ", 0), 0u);
    const size_t use = line.find("; use --dpi ");
    if (use == std::string::npos) {
      EXPECT_NE(line.find("no --dpi works there"), std::string::npos);
      o.dpi = kMaxDpi;
      EXPECT_NE(UnusableSettings(o), "");
      continue;
    }
    const int least = std::stoi(line.substr(use + 12));
    o.dpi = least;
    EXPECT_EQ(UnusableSettings(o), "");
    o.dpi = least - 1;
    EXPECT_NE(UnusableSettings(o), "");
  }
}

}  // namespace
