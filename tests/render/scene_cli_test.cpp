// Models and text as inputs of the program: their depth is the scene library's for the
// options given, their stereogram that of their 16-bit depth file read back as an input,
// bad models and missing characters each one line with nothing written, and the options'
// ranges refused as usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "budget.h"
#include "cli_harness.h"
#include "job.h"
#include "options.h"
#include "scene.h"
#include "test_models.h"

namespace {

using namespace clitest;

// Files written by command runs are held to what the scene library says when it is called in
// process with the same settings. The shapes are built in memory, saved in a model format for the
// program to read and also handed to the library as a mesh, so the program's import is compared
// along with its drawing. Depth16 turns a written depth picture back into samples for that
// comparison. The option table and the memory test run no command: they call ParseOptions and
// RunJob directly. Commands name files relative to the scratch folder that P() resolves in.
class SceneCli : public ScratchTest {
 protected:
  // A 16-bit grey PNG's samples, top row first, read by ImageMagick; its IHDR must say 16
  // bits of grey.
  std::vector<uint16_t> Depth16(const std::string& png, int* w, int* h) {
    const std::string bytes = Slurp(P(png));
    EXPECT_GE(bytes.size(), 33u);
    // An EXPECT does not stop the function, and an ASSERT cannot be used in one that returns a
    // value, so this return is what keeps the header reads below inside the string. The caller's
    // width and height then stay as they were.
    if (bytes.size() < 33) return {};
    // The PNG signature takes 8 bytes and the chunk's length and type 8 more, so IHDR's data
    // starts at 16: width in 16..19, height in 20..23, bit depth at 24, colour type at 25. Only
    // the low two bytes of each size are read below, enough up to 65535.
    EXPECT_EQ((int)(unsigned char)bytes[24], 16) << "bits a sample";
    EXPECT_EQ((int)(unsigned char)bytes[25], 0) << "colour type";
    *w = (unsigned char)bytes[18] << 8 | (unsigned char)bytes[19];
    *h = (unsigned char)bytes[22] << 8 | (unsigned char)bytes[23];
    // The byte order asked for here must match the loop below, which takes the high byte first.
    // Each call overwrites d.raw.
    const Outcome raw = Shell("convert " + Quote(png) + " -depth 16 -endian MSB gray:d.raw");
    EXPECT_EQ(raw.status, 0) << raw.err;
    const std::string samples = Slurp(P("d.raw"));
    // Two bytes make one sample: 0x12 then 0x34 gives 0x1234. The casts to unsigned char matter
    // because a plain char of 0x80 or more may be negative and would spoil the sum of the two
    // halves.
    std::vector<uint16_t> v(samples.size() / 2);
    for (size_t i = 0; i < v.size(); ++i)
      v[i] = (uint16_t)((unsigned char)samples[2 * i] << 8 | (unsigned char)samples[2 * i + 1]);
    return v;
  }
  // Positions and indices are copied as they are, in the same order, so the library draws the very
  // triangles that were written to the model file.
  scene::Mesh MeshOf(const testmodels::Triangles& t) {
    scene::Mesh m;
    m.positions = t.positions;
    m.indices = t.indices;
    return m;
  }
};

// The box sits off centre and sticks out of the sphere, so turning, tilting or rolling the view
// changes the depth. A sphere alone would look nearly the same from each side and could hide an
// option that was ignored.
testmodels::Triangles Scene() {
  testmodels::Triangles t = testmodels::Sphere(1, 40, 80);
  testmodels::Append(&t, testmodels::Box(0.5f, -1, -0.5f, 1.5f, -0.25f, 0.5f));
  return t;
}

TEST_F(SceneCli, AModelsDepthIsTheLibrarysForTheOptionsGiven) {
  const testmodels::Triangles shape = Scene();
  testmodels::WriteBytes(P("m.stl"), testmodels::StlBinary(shape));
  const scene::Mesh mesh = MeshOf(shape);
  // Each row says one view twice, as options and as library fields, and the two must be changed
  // together. The first row gives no options, so it holds the program's defaults to those of
  // ModelView.
  const struct {
    const char* args;
    scene::ModelView view;
  } cases[] = {
      {"",
       [] {
         scene::ModelView v;
         return v;
       }()},
      {"--size 300x200 --view 30,-20 --floor 10",
       [] {
         scene::ModelView v;
         v.width = 300;
         v.height = 200;
         v.camera.azimuth = 30;
         v.camera.elevation = -20;
         v.floor = 10;
         return v;
       }()},
      {"--size=240x240 --fov 50 --zoom 1.5 --roll -15",
       [] {
         scene::ModelView v;
         v.width = 240;
         v.height = 240;
         v.camera.fov = 50;
         v.camera.zoom = 1.5;
         v.camera.roll = -15;
         return v;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r =
        Render("--seed 3 --model m.stl " + std::string(c.args) + " --depth-out d.png -o s.png");
    ASSERT_EQ(r.status, 0) << r.err;
    // Without -v a successful run is silent, so a stray warning fails the test as well.
    EXPECT_EQ(r.err, "");
    int w = 0, h = 0;
    const std::vector<uint16_t> got = Depth16("d.png", &w, &h);
    scene::Depth16 want;
    scene::DrawModelDepth(mesh, c.view, &want);
    EXPECT_EQ(w, want.width);
    EXPECT_EQ(h, want.height);
    // Comparing inside EXPECT_TRUE keeps a failure from printing the long lists of samples.
    EXPECT_TRUE(got == want.values);
  }
}

TEST_F(SceneCli, TheStereogramIsThatOfItsDepthFile) {
  // Every still option applies downstream: the 16-bit depth narrowed as a 16-bit PNG input
  // is, then drawn as any depth is.
  testmodels::WriteBytes(P("m.obj"), testmodels::Obj(Scene()));
  // The seed is fixed in each row because two separate runs must draw the same dots for their
  // files to be equal.
  const char* stills[] = {"--seed 9", "--seed 9 --algorithm symmetric --dots colour --magnify 2",
                          "--seed 9 --invert --guides both --smooth 2"};
  for (const char* still : stills) {
    for (const char* input : {"--model m.obj --view 200,35", "--text 'Hi\\nthere' --bevel 6"}) {
      SCOPED_TRACE(std::string(still) + " " + input);
      // This run writes the depth file that the next one reads, so the order matters, and each
      // pass of the loops replaces d.png before it is used.
      const Outcome made = Render(std::string(still) + " " + input +
                                  " --size 400x260 --depth-out d.png -o from-scene.ppm");
      ASSERT_EQ(made.status, 0) << made.err;
      // The still options are repeated but the scene's own are not: the size comes from d.png, and
      // bevel and view are already in its samples.
      const Outcome again = Render(std::string(still) + " d.png -o from-file.ppm");
      ASSERT_EQ(again.status, 0) << again.err;
      EXPECT_TRUE(Slurp(P("from-scene.ppm")) == Slurp(P("from-file.ppm")));
    }
  }
}

TEST_F(SceneCli, TextsDepthIsTheLibrarysForTheOptionsGiven) {
  // Inside single quotes the shell passes a backslash and an n, not a line break. The library is
  // given the same two characters below, so turning them into a new line is left to it.
  const Outcome r = Render(
      "--text 'Depth\\nof text' --font 'DejaVu Serif' --height 150 --bevel 3 --size 500x240 "
      "--depth-out d.png -o s.png");
  ASSERT_EQ(r.status, 0) << r.err;
  int w = 0, h = 0;
  const std::vector<uint16_t> got = Depth16("d.png", &w, &h);
  scene::TextSetting s;
  s.text = "Depth\\nof text";
  s.font = "DejaVu Serif";
  // --height sets the level of the letters' flat top, not a size in pixels, which is why it goes
  // to plateau and not to height.
  s.plateau = 150;
  s.bevel = 3;
  s.width = 500;
  s.height = 240;
  scene::Depth16 want;
  std::string reason;
  ASSERT_TRUE(scene::DrawTextDepth(s, &want, &reason)) << reason;
  EXPECT_EQ(w, 500);
  EXPECT_EQ(h, 240);
  EXPECT_TRUE(got == want.values);
}

TEST_F(SceneCli, ABadModelIsOneLineAndNothingIsWritten) {
  fs::create_directories(P("folder.obj"));
  testmodels::WriteBytes(P("empty.stl"), "");
  // Long enough for a binary STL's 84-byte head, but the triangle count read there would be
  // 0x07070707, about 118 million, at 50 bytes each: far more than the 300 bytes present.
  testmodels::WriteBytes(P("garbage.stl"), std::string(300, '\x07'));
  // The vertices are good and the l element only joins them with lines, so the file can be read
  // and still gives nothing to draw.
  testmodels::WriteBytes(P("lines.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2 3\n");
  // Messages count from one: the vertex with the nan has index 3 in the file and is reported as
  // vertex 4.
  testmodels::WriteBytes(P("nan.ply"),
                         "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\n"
                         "property float y\nproperty float z\nelement face 2\n"
                         "property list uchar int vertex_indices\nend_header\n"
                         "0 0 0\n1 0 0\n0 1 0\nnan 1 1\n3 0 1 2\n3 0 2 3\n");
  // The second face uses the points at x = 0, 1 and 2 on one line, so it has no area. The first
  // face is sound, which shows that one bad triangle refuses the whole model.
  testmodels::WriteBytes(P("flat.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 2 0 0\nf 1 2 3\nf 1 2 4\n");
  // OBJ indices start at one, so with three vertices 9 is out of range.
  testmodels::WriteBytes(P("beyond.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 9\n");
  // PLY indices start at zero, so with three vertices the last valid one is 2, and the 3 in the
  // third face is the first beyond the end.
  testmodels::WriteBytes(P("beyond.ply"),
                         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                         "property float y\nproperty float z\nelement face 3\n"
                         "property list uchar int vertex_indices\nend_header\n"
                         "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 2 1\n3 2 1 3\n");
  const struct {
    const char* file;
    const char* reason;  // null: the library's own message, whatever it says
  } cases[] = {
      {"missing.stl", "No such file or directory"},
      {"folder.obj", "Is a directory"},
      {"empty.stl", nullptr},
      {"garbage.stl", nullptr},
      {"lines.obj", "no triangles"},
      {"nan.ply", "vertex 4 is not finite"},
      {"flat.obj", "triangle 2 is degenerate"},
      {"beyond.obj", "OBJ: vertex index out of range"},
      {"beyond.ply", "triangle 3: index out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Outcome r = Render("--model " + std::string(c.file) + " --depth-out d.png -o s.png");
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = Lines(r.err);
    // This must be an ASSERT: the checks below read lines[0], which an empty error output would
    // not have.
    ASSERT_EQ(lines.size(), 1u) << r.err;
    const std::string head = "plexidoscope-render: " + std::string(c.file) + ": ";
    EXPECT_EQ(lines[0].substr(0, head.size()), head);
    if (c.reason != nullptr) EXPECT_EQ(lines[0], head + c.reason);
    // For the rows without a fixed reason this is what shows that some message follows the file
    // name.
    EXPECT_GT(lines[0].size(), head.size());
    // The cases share these two output names, so a file left by one would also fail those after
    // it.
    EXPECT_FALSE(fs::exists(P("s.png")));
    EXPECT_FALSE(fs::exists(P("d.png")));
  }
}

TEST_F(SceneCli, TextTheFontCannotShowIsOneLine) {
  // The three bytes after the A are UTF-8 for one character: 0x6, 0x17 and 0x25 joined as 4, 6 and
  // 6 bits give 0x65E5, the number the message must show. The A is there so that the message has
  // to pick out the right character.
  const Outcome r =
      Render("--text 'A\xE6\x97\xA5' --font 'DejaVu Sans' --depth-out d.png -o s.png");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "plexidoscope-render: --text 'A\xE6\x97\xA5': the font has no character U+65E5 "
            "(\xE6\x97\xA5)\n");
  // The whole scratch folder is listed, so a leftover under some other name would count too.
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{});
  // Japanese needs no font named: one that has it is found.
  const Outcome j = Render("--text '\xE6\x97\xA5\xE6\x9C\xAC' -o j.png");
  EXPECT_EQ(j.status, 0) << j.err;
  EXPECT_TRUE(fs::exists(P("j.png")));
}

TEST_F(SceneCli, ModelsAndTextsAreNamedAndPlacedLikeFiles) {
  fs::create_directories(P("models"));
  fs::create_directories(P("out"));
  testmodels::WriteBytes(P("models/cube.ply"),
                         testmodels::Ply(testmodels::Box(0, 0, 0, 1, 1, 1), true));
  // With no -o the pictures land in the folder of the run, not beside the model. Each is named
  // after its input: the model loses its folder and extension, and the comma and space of the text
  // become a single underscore.
  const Outcome here = Render("--seed 1 --model models/cube.ply --text 'Hello, World'");
  ASSERT_EQ(here.status, 0) << here.err;
  EXPECT_TRUE(fs::exists(P("cube-stereogram.png")));
  EXPECT_TRUE(fs::exists(P("Hello_World-stereogram.png")));
  // An output that would replace the model is refused before anything is drawn, and so is
  // a depth file that would.
  const Outcome onto = Render("--model models/cube.ply -o models/cube.ply");
  // Status 2 marks a usage error, while the depth file's clash below is reported as a failure of
  // that input, with status 1.
  EXPECT_EQ(onto.status, 2);
  const Outcome depthOnto =
      Render("--model models/cube.ply --depth-out models/cube.ply -o out/s.png");
  EXPECT_EQ(depthOnto.status, 1);
  EXPECT_EQ(depthOnto.err,
            "plexidoscope-render: models/cube.ply: the depth output "
            "models/cube.ply would replace the input\n");
  // The -o given was usable, so an empty folder shows that the bad depth output stopped the
  // picture as well.
  EXPECT_EQ(Listing(P("out")), std::vector<std::string>{});
  const Outcome onFolder = Render("--model models/cube.ply --depth-out out -o out/s.png");
  EXPECT_EQ(onFolder.status, 1);
  EXPECT_EQ(onFolder.err,
            "plexidoscope-render: models/cube.ply: --depth-out out: Is a directory\n");
  const Outcome noFolder = Render("--model models/cube.ply --depth-out none/d.png -o out/s.png");
  EXPECT_EQ(noFolder.status, 1);
  EXPECT_EQ(noFolder.err,
            "plexidoscope-render: models/cube.ply: --depth-out none/d.png: No such "
            "file or directory\n");
  EXPECT_EQ(Listing(P("out")), std::vector<std::string>{});
}

// Only the parser runs here, so the files named need not exist. The accepted rows sit on the ends
// of the ranges, and many refused ones lie just past them, such as 121 for a limit of 120.
TEST(SceneOptions, RangesAndMisplacedOptionsAreUsageErrors) {
  const struct {
    std::vector<std::string> args;
    const char* error;  // null: accepted
  } cases[] = {
      {{"--model", "m.obj", "--fov", "120", "--zoom", "0.01", "--view", "-360,-90"}, nullptr},
      {{"--model", "m.obj", "--fov", "0", "--zoom", "100", "--view", "360,90", "--roll", "-360"},
       nullptr},
      {{"--model", "m.obj", "--floor", "0", "--size", "1x16384"}, nullptr},
      {{"--text", "t", "--height", "255", "--bevel", "0", "--font", "Serif"}, nullptr},
      {{"--model", "m.obj", "--fov", "121"}, "--fov needs degrees, 1..120 (0: orthographic)"},
      {{"--model", "m.obj", "--fov", "0.5"}, "--fov needs degrees, 1..120 (0: orthographic)"},
      {{"--model", "m.obj", "--zoom", "0"}, "--zoom needs a factor, 0.01..100"},
      {{"--model", "m.obj", "--view", "30"},
       "--view needs AZ,EL in degrees: AZ -360..360, EL -90..90"},
      {{"--model", "m.obj", "--view", "30,91"},
       "--view needs AZ,EL in degrees: AZ -360..360, EL -90..90"},
      {{"--model", "m.obj", "--roll", "1e2"}, "--roll needs degrees, -360..360"},
      {{"--model", "m.obj", "--floor", "255"}, "--floor needs a depth 0..254"},
      {{"--text", "t", "--height", "0"}, "--height needs a depth 1..255"},
      {{"--text", "t", "--bevel", "-1"}, "--bevel needs pixels, 0..256"},
      {{"--text", "t", "--bevel", "2.5"}, "--bevel needs pixels, 0..256"},
      {{"--model", "m.obj", "--size", "0x5"}, "--size needs WxH, each 1..16384"},
      {{"--text", ""}, "--text needs a text"},
      {{"--model", ""}, "--model needs a model file"},
      {{"a.png", "--view", "10,10"}, "--view needs --model"},
      {{"--model", "m.obj", "--font", "Serif"}, "--font needs --text"},
      {{"a.png", "--size", "10x10"}, "--size needs --model or --text"},
      {{"a.png", "--depth-out", "d.png"}, "--depth-out needs --model or --text"},
      {{"--model", "m.obj", "--text", "t", "--depth-out", "d.png", "-o", "out/"},
       "--depth-out writes the depth of one --model or --text, the only input"},
      {{"--model", "m.obj", "--depth-out", "-"}, "--depth-out needs a file"},
      {{"--model", "m.obj", "--depth-out", "x.png", "-o", "x.png"},
       "--depth-out and -o name the same file"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "plexidoscope-render");
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not grow or shrink from here on.
    // For an empty argument &a[0] points at the closing zero, which makes it a valid empty C
    // string.
    for (std::string& a : args) argv.push_back(&a[0]);
    render::Options options;
    std::string error;
    const render::ParseResult result =
        render::ParseOptions((int)argv.size(), argv.data(), &options, &error);
    // Each row needs at least two arguments, because args[1] and args[2] are read without a check.
    // Only the third is optional.
    SCOPED_TRACE(args[1] + " " + args[2] + (args.size() > 3 ? " " + args[3] : ""));
    if (c.error == nullptr) {
      EXPECT_EQ(result, render::ParseResult::kRun) << error;
    } else {
      EXPECT_EQ(result, render::ParseResult::kUsageError);
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST_F(SceneCli, AModelsJobHoldsWhatItsImportAndItsDrawingTake) {
  const testmodels::Triangles shape = testmodels::Sphere(1, 100, 200);
  testmodels::WriteBytes(P("s.stl"), testmodels::StlBinary(shape));
  render::Job job;
  job.input.kind = render::InputSpec::kModel;
  job.input.path = P("s.stl");
  job.target.path = P("s.png");
  // A limit of 2^40 bytes is far above what this job needs, so the peak reflects the job's own
  // demand and not the limit.
  render::MemoryBudget budget(uint64_t{1} << 40, 1);
  render::JobContext context;
  context.budget = &budget;
  context.draw.seeded = true;
  context.scene.width = 320;
  context.scene.height = 200;
  render::Worker worker;
  const render::JobOutcome outcome = render::RunJob(job, context, &worker);
  ASSERT_TRUE(outcome.ok()) << outcome.reason;
  // The import's bound for the file, and later the mesh (unshared corners: 36 bytes a
  // triangle, and 12 for its indices) with its z-buffer and lists.
  const uint64_t file = fs::file_size(P("s.stl"));
  const std::string bytes = Slurp(P("s.stl"));
  // The bound is worked out from the file's size, its name and at most its first 512 bytes, before
  // any mesh exists.
  EXPECT_GE(budget.PeakHeld(), scene::ImportBytesBound(file, "s.stl", bytes.substr(0, 512)));
  scene::ModelView view;
  view.width = 320;
  view.height = 200;
  // Three corners of 12 bytes and three indices of 4 make 48 bytes a triangle. The last term is
  // the 16-bit depth picture, 320 x 200 x 2 = 128000 bytes. Both checks are lower bounds on the
  // same peak, so the job may hold more.
  const uint64_t drawing =
      shape.triangles() * 48 + scene::ModelDrawBytes(MeshOf(shape), view) + 320 * 200 * 2;
  EXPECT_GE(budget.PeakHeld(), drawing);
}

}  // namespace
