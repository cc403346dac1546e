// Grey YUV videos (both colour planes neutral, as depth videos are) read through the
// reader's table of grey colours give the very pixels that libswscale gives: the same
// luma read from a twin video whose colour is neutral all but one sample in the top left
// corner, which sends it through the scaler, matches pixel for pixel away from that corner.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "video_files.h"

namespace {

using videotest::Ffmpeg;
using videotest::Quote;

struct GreyCase {
  const char* name;
  const char* pixelFormat;
  int chromaShiftX, chromaShiftY;
  const char* tags;  // the stream's colour matrix and range, ffmpeg's options
  int width, height;
};

void PrintTo(const GreyCase& c, std::ostream* os) {
  *os << c.name;
}

class VideoGreyYuv : public ::testing::TestWithParam<GreyCase> {};

// Frames of random luma (every value, outside the limited range too) and neutral colour,
// but for one colour sample of the first row when `marked`.
std::string RawFrames(const GreyCase& c, int frames, bool marked) {
  const int cw = (c.width + (1 << c.chromaShiftX) - 1) >> c.chromaShiftX;
  const int ch = (c.height + (1 << c.chromaShiftY) - 1) >> c.chromaShiftY;
  std::mt19937 random(11);
  std::string raw;
  for (int f = 0; f < frames; ++f) {
    for (int i = 0; i < c.width * c.height; ++i) raw += static_cast<char>(random() & 0xFF);
    std::string colour(static_cast<size_t>(cw) * ch, static_cast<char>(128));
    raw += colour;
    if (marked) colour[0] = static_cast<char>(129);
    raw += colour;
  }
  return raw;
}

std::string MakeVideo(const GreyCase& c, const videotest::ScratchFolder& folder, bool marked) {
  const std::string name = marked ? "marked" : "grey";
  {
    std::ofstream out(folder / (name + ".yuv"), std::ios::binary);
    const std::string raw = RawFrames(c, 2, marked);
    out.write(raw.data(), static_cast<std::streamsize>(raw.size()));
  }
  const std::string path = folder / (name + ".mkv");
  const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
  EXPECT_TRUE(Ffmpeg(std::string("-f rawvideo -pix_fmt ") + c.pixelFormat + " -s " + size +
                     " -r 5 -i " + Quote(folder / (name + ".yuv")) + " -c:v ffv1 " + c.tags + " " +
                     Quote(path)));
  return path;
}

TEST_P(VideoGreyYuv, GivesTheScalersPixels) {
  const GreyCase& c = GetParam();
  videotest::ScratchFolder folder;
  const videotest::ReadBack grey = videotest::ReadVideo(MakeVideo(c, folder, false));
  const videotest::ReadBack marked = videotest::ReadVideo(MakeVideo(c, folder, true));
  ASSERT_TRUE(grey.opened) << grey.openReason;
  ASSERT_TRUE(marked.opened) << marked.openReason;
  ASSERT_EQ(grey.frames.size(), 2u) << grey.reason;
  ASSERT_EQ(marked.frames.size(), 2u) << marked.reason;
  // The marked sample reaches a few pixels around it through the scaler's filter.
  constexpr int kReach = 16;
  int compared = 0;
  for (size_t f = 0; f < 2; ++f) {
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        if (x < kReach && y < kReach) continue;
        const size_t i = static_cast<size_t>(y) * c.width + x;
        ASSERT_EQ(grey.frames[f].argb[i], marked.frames[f].argb[i])
            << "frame " << f << " at " << x << "," << y;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, c.width * c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, VideoGreyYuv,
    ::testing::Values(GreyCase{"yuv420p_untagged_small", "yuv420p", 1, 1, "", 64, 40},
                      GreyCase{"yuv420p_untagged_high_definition", "yuv420p", 1, 1, "", 1280, 720},
                      GreyCase{"yuv420p_bt709_limited_odd", "yuv420p", 1, 1,
                               "-colorspace bt709 -color_range tv", 65, 33},
                      GreyCase{"yuv420p_full", "yuv420p", 1, 1, "-color_range pc", 48, 32},
                      GreyCase{"yuv422p_bt601", "yuv422p", 1, 0, "-colorspace bt470bg", 47, 30},
                      GreyCase{"yuv444p_bt2020_full", "yuv444p", 0, 0,
                               "-colorspace bt2020nc -color_range pc", 40, 24}),
    [](const ::testing::TestParamInfo<GreyCase>& info) { return std::string(info.param.name); });

}  // namespace
