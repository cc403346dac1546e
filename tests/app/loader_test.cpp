#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CGPlexidoscope.h"
#include "klog.h"
#include "test_dir.h"
#include "test_png.h"
#include "win32/gdiplus.h"
#include "win32/testing.h"
#include "win32/windows.h"

namespace fs = std::filesystem;

namespace {

// Without a window and without a running view the loader only replaces the depth buffer
// (the sizing of the missing window fails and is logged), which is what these tests look at.
class AppLoader : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
  }
  static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(token_); }

  void SetUp() override {
    dir_ = testdir::ForThisTest("plx_app_loader");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A log of this test's own: test processes run in parallel, and the default log beside
    // the executable is rotated by each of them.
    g_logManager.Setup((dir_.string() + "/").c_str(), "loader", 10, 0);
  }
  void TearDown() override {
    state_.EndView();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  template <typename Pixel>
  std::string WritePng(const std::string& name, int w, int h, Pixel pixel) {
    const std::string path = Path(name);
    testpng::WriteFile(path, testpng::Encode(w, h, pixel));
    return path;
  }

  // The picture's pixel (x, y), y = 0 the top row, of the loaded depth buffer.
  DWORD DepthAt(int x, int y) const {
    return state_.pDepth[(size_t)(state_.depth_height - 1 - y) * state_.depth_width + x];
  }

  std::string LogText() const {
    std::ifstream f(dir_ / "loader0.log", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  static ULONG_PTR token_;
  fs::path dir_;
  CGPlexidoscope state_;
};
ULONG_PTR AppLoader::token_ = 0;

// A pattern whose grey level differs from pixel to pixel and channel to channel.
uint32_t Pattern(int x, int y) {
  const uint32_t r = (x * 7 + y) & 0xFF, g = (x + y * 5) & 0xFF, b = (x * 3 + y * 11) & 0xFF;
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}
DWORD GreyOf(uint32_t argb) {
  return ((((argb >> 16) & 0xFF) + ((argb >> 8) & 0xFF) + (argb & 0xFF)) / 3) * 0x010101u;
}

TEST_F(AppLoader, SizesAreLimitedAndTheImageFillsTheTopLeft) {
  struct Case {
    int w, h;
    int W, H;
  };
  const Case cases[] = {
      {100, 50, 256, 256}, {3000, 1000, 2048, 1000}, {256, 2048, 256, 2048}, {300, 200, 300, 256}};
  for (const Case& c : cases) {
    const std::string path =
        WritePng(std::to_string(c.w) + "x" + std::to_string(c.h) + ".png", c.w, c.h, Pattern);
    state_.done = true;
    ASSERT_TRUE(state_.LoadDepthImage(nullptr, path.c_str())) << path;
    EXPECT_FALSE(state_.done);
    EXPECT_EQ(state_.pcg, nullptr);  // no view ran, none is started
    EXPECT_EQ(state_.rcView.right - state_.rcView.left, c.W);
    EXPECT_EQ(state_.rcView.bottom - state_.rcView.top, c.H);
    ASSERT_EQ(state_.depth_width, c.W);
    ASSERT_EQ(state_.depth_height, c.H);
    for (int y = 0; y < c.H; ++y) {
      for (int x = 0; x < c.W; ++x) {
        const DWORD want = (x < c.w && y < c.h) ? GreyOf(Pattern(x, y)) : 0;
        ASSERT_EQ(DepthAt(x, y), want) << c.w << "x" << c.h << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(AppLoader, GreyIsTheChannelMeanWithAlphaIgnored) {
  struct Px {
    uint32_t argb;
    DWORD grey;
  };
  const Px pixels[] = {{0xFFFF0000u, 85}, {0xFFFFFFFEu, 254}, {0x00FFFFFFu, 255},
                       {0xFF010102u, 1},  {0xFF000000u, 0},   {0x80102030u, 32},
                       {0xFF00FF00u, 85}, {0xFF0000FFu, 85},  {0xFFFFFFFFu, 255}};
  const int n = (int)(sizeof pixels / sizeof pixels[0]);
  const std::string path = WritePng("grey.png", n, 1, [&](int x, int) { return pixels[x].argb; });
  ASSERT_TRUE(state_.LoadDepthImage(nullptr, path.c_str()));
  for (int x = 0; x < n; ++x) {
    EXPECT_EQ(DepthAt(x, 0), pixels[x].grey * 0x010101u) << std::hex << pixels[x].argb;
  }
}

// The uncovered parts are written black even when the buffer's memory held a brighter
// picture before (the second load's buffer is likely the first one's, freed by it), and a
// pixel that cannot be read is black while its neighbours are not: the reads go row by
// row from the top, left to right, so the 144th read is column 43 of row 1.
TEST_F(AppLoader, UncoveredAndUnreadablePixelsAreBlack) {
  auto white = [](int, int) { return 0xFFFFFFFFu; };
  const std::string bright = WritePng("bright.png", 256, 256, white);
  const std::string small = WritePng("small.png", 100, 50, white);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(state_.LoadDepthImage(nullptr, bright.c_str()));
    ASSERT_EQ(DepthAt(255, 255), 0xFFFFFFu);
  }
  PlxFailNext("GdipBitmapGetPixel", ERROR_INVALID_DATA, 1, 143);
  ASSERT_TRUE(state_.LoadDepthImage(nullptr, small.c_str()));
  PlxFaultReset();
  ASSERT_EQ(state_.depth_width, 256);
  ASSERT_EQ(state_.depth_height, 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const bool covered = x < 100 && y < 50 && !(x == 43 && y == 1);
      ASSERT_EQ(DepthAt(x, y), covered ? 0xFFFFFFu : 0u) << x << "," << y;
    }
  }
}

TEST_F(AppLoader, JapaneseFileNameOpensWhateverTheLocale) {
  // The suite runs with LC_ALL=C: the name must still reach the file by its bytes.
  const std::string path =
      WritePng("奥行き画像_テスト.png", 260, 270, [](int x, int y) { return Pattern(y, x); });
  ASSERT_TRUE(state_.LoadDepthImage(nullptr, path.c_str()));
  EXPECT_EQ(state_.depth_width, 260);
  EXPECT_EQ(state_.depth_height, 270);
  EXPECT_EQ(DepthAt(17, 3), GreyOf(Pattern(3, 17)));
}

TEST_F(AppLoader, BadFilesChangeNothingAndAreLogged) {
  const std::vector<uint8_t> good = testpng::Encode(300, 300, Pattern);
  std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  std::vector<uint8_t> corrupt = good;
  for (size_t i = 40; i < corrupt.size(); i += 3) corrupt[i] ^= 0x5A;
  // A header that promises 100000 x 100000 pixels over a few bytes of data.
  const std::vector<uint8_t> enormous = testpng::Encode(4, 4, Pattern, 100000u, 100000u);

  struct Bad {
    std::string name;
    std::vector<uint8_t> bytes;
    bool make;
  };
  const std::string text = "これは画像ではありません。\nnot an image\n";
  const Bad bad[] = {
      {"truncated.png", truncated, true},
      {"corrupt.png", corrupt, true},
      {"empty.png", {}, true},
      {"text.png", std::vector<uint8_t>(text.begin(), text.end()), true},
      {"enormous.png", enormous, true},
      {"vanished.png", {}, false},
  };
  fs::create_directories(dir_ / "folder.png");

  // A depth buffer from an earlier load that must survive every failure.
  const std::string first = WritePng("first.png", 320, 280, Pattern);
  ASSERT_TRUE(state_.LoadDepthImage(nullptr, first.c_str()));
  const DWORD* depthBefore = state_.pDepth;
  const std::vector<DWORD> contentBefore(state_.pDepth, state_.pDepth + 320 * 280);
  state_.done = true;

  std::vector<std::string> paths;
  for (const Bad& b : bad) {
    const std::string path = Path(b.name);
    if (b.make) testpng::WriteFile(path, b.bytes);
    paths.push_back(path);
  }
  paths.push_back(Path("folder.png"));
  paths.push_back(Path(std::string(MAX_PATH + 10, 'x')));  // longer than any path

  for (const std::string& path : paths) {
    EXPECT_FALSE(state_.LoadDepthImage(nullptr, path.c_str())) << path;
    EXPECT_EQ(state_.pDepth, depthBefore) << path;
    EXPECT_EQ(state_.pcg, nullptr);
    EXPECT_EQ(state_.depth_width, 320);
    EXPECT_EQ(state_.depth_height, 280);
    EXPECT_EQ(state_.rcView.right, 320);
    EXPECT_EQ(state_.rcView.bottom, 280);
    EXPECT_TRUE(state_.done) << "a failed load asks for no new picture";
  }
  EXPECT_TRUE(std::equal(contentBefore.begin(), contentBefore.end(), state_.pDepth));
  EXPECT_FALSE(state_.LoadDepthImage(nullptr, nullptr));

  const std::string log = LogText();
  for (size_t i = 0; i + 1 < paths.size(); ++i) {
    EXPECT_NE(log.find(paths[i]), std::string::npos) << "not logged: " << paths[i];
  }
}

TEST_F(AppLoader, ImageObjectShortageIsLoggedWithItsSourcePosition) {
  const std::string path = WritePng("fine.png", 256, 256, Pattern);
  PlxFailNext("GdipCreateBitmapFromFile", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(state_.LoadDepthImage(nullptr, path.c_str()));
  PlxFaultReset();
  EXPECT_EQ(state_.pDepth, nullptr);
  EXPECT_NE(LogText().find("[CGPlexidoscope:85]"), std::string::npos);
  // The same file loads once memory is there.
  EXPECT_TRUE(state_.LoadDepthImage(nullptr, path.c_str()));
}

// A picture beyond what the reader decodes is refused from its header: a load failure with
// its own line, not a shortage of the image object.
TEST_F(AppLoader, PictureBeyondTheReadersBoundIsAnOrdinaryLoadFailure) {
  const std::string path = Path("huge.png");
  testpng::WriteFile(path, testpng::Encode(
                               16, 16, [](int, int) { return 0xFF808080u; }, 16384, 16384));
  EXPECT_FALSE(state_.LoadDepthImage(nullptr, path.c_str()));
  EXPECT_EQ(state_.pDepth, nullptr);
  const std::string log = LogText();
  EXPECT_NE(log.find("load depth-file failed("), std::string::npos) << log;
  EXPECT_NE(log.find(path), std::string::npos) << log;
  EXPECT_EQ(log.find("[CGPlexidoscope:85]"), std::string::npos) << log;
}

}  // namespace
