// The lossless containers give back exactly the pictures written: mkv (FFV1) in grey and
// colour, gif in grey (and colour pictures of at most 256 colours, which its palette holds
// whole), apng in grey and colour. Odd sizes, so that a row's padding or a chroma plane's
// rounding shows; distinct random frames, so that a frame repeated, dropped or reordered
// shows; with the rate and the count read back.
#include <gtest/gtest.h>

#include "video_files.h"

namespace {

using videotest::Picture;

struct Case {
  const char* name;
  video::Container container;
  const char* extension;
  bool colour;
  int colours;  // > 0: pictures of that many colours (besides black and white)
  video::Rate rate;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class VideoRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(VideoRoundTrip, FramesComeBackExactly) {
  const Case& c = GetParam();
  videotest::ScratchFolder folder;
  const std::string path = folder / (std::string("out.") + c.extension);
  const int width = 37, height = 23, count = 6;
  std::vector<Picture> pictures;
  for (int i = 0; i < count; ++i)
    pictures.push_back(videotest::RandomPicture(width, height, c.colour, 100 + i, c.colours));

  video::WriterSettings settings;
  settings.container = c.container;
  settings.width = width;
  settings.height = height;
  settings.rate = c.rate;
  settings.colour = c.colour;
  ASSERT_TRUE(videotest::WriteVideo(path, settings, pictures));

  const videotest::ReadBack back = videotest::ReadVideo(path);
  ASSERT_TRUE(back.opened) << back.openReason;
  EXPECT_EQ(back.end, video::Reader::kEnd) << back.reason;
  EXPECT_EQ(back.info.width, width);
  EXPECT_EQ(back.info.height, height);
  EXPECT_EQ(int64_t{back.info.rate.num} * c.rate.den, int64_t{c.rate.num} * back.info.rate.den)
      << back.info.rate.num << "/" << back.info.rate.den;
  ASSERT_EQ(back.frames.size(), pictures.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    const video::Frame& frame = back.frames[i];
    ASSERT_EQ(frame.width, width);
    ASSERT_EQ(frame.height, height);
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint32_t want = pictures[i].TopDown(x, y);
        const uint32_t got = frame.argb[static_cast<size_t>(y) * width + x];
        if (got != want && wrong++ < 3)
          ADD_FAILURE() << "frame " << i << " (" << x << ", " << y << "): " << std::hex << got
                        << " instead of " << want;
      }
    }
    EXPECT_EQ(wrong, 0) << "frame " << i;
  }

  // What probe reads agrees.
  video::VideoInfo info;
  std::vector<std::string> codecs;
  std::string reason;
  ASSERT_TRUE(videotest::Module().probe(path, &info, &codecs, &reason)) << reason;
  EXPECT_EQ(info.frames, count);
  EXPECT_FALSE(info.hasAudio);
}

INSTANTIATE_TEST_SUITE_P(
    Lossless, VideoRoundTrip,
    ::testing::Values(Case{"mkv_grey", video::Container::kMkv, "mkv", false, 0, {10, 1}},
                      Case{"mkv_colour", video::Container::kMkv, "mkv", true, 0, {30000, 1001}},
                      Case{"gif_grey", video::Container::kGif, "gif", false, 0, {10, 1}},
                      Case{"gif_few_colours", video::Container::kGif, "gif", true, 254, {20, 1}},
                      Case{"apng_grey", video::Container::kApng, "png", false, 0, {10, 1}},
                      Case{"apng_colour", video::Container::kApng, "png", true, 0, {25, 1}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
