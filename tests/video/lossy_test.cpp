// mp4 (H.264) and webm (VP9): the size, rate and frame count the renderer gave, pictures
// close to what was written (and the right way up), and audio copied from another video
// where the container takes its codec, interleaved with the frames, or left out with a
// warning where it does not.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "video_files.h"

namespace {

using videotest::Ffmpeg;
using videotest::Picture;
using videotest::Quote;

// Videos with sound to take audio from: one second of a tone beside a few frames.
class VideoAudio : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new videotest::ScratchFolder;
    const std::string video =
        "-f lavfi -i testsrc=size=32x24:rate=10 -f lavfi -i sine=duration=1 "
        "-t 1 -shortest ";
    ok_ = Ffmpeg(video + "-c:v libx264 -c:a aac " + Quote(*folder_ / "aac.mp4")) &&
          Ffmpeg(video + "-c:v libvpx-vp9 -deadline realtime -c:a libopus " +
                 Quote(*folder_ / "opus.webm")) &&
          Ffmpeg(video + "-c:v ffv1 -c:a pcm_s16le " + Quote(*folder_ / "pcm.mkv")) &&
          Ffmpeg(
              "-f lavfi -i testsrc=size=32x24:rate=10 -f lavfi -i sine=duration=4 -t 4 "
              "-c:v libx264 -c:a aac " +
              Quote(*folder_ / "long.mp4")) &&
          Ffmpeg("-f lavfi -i testsrc=size=32x24:rate=10 -t 1 -c:v ffv1 " +
                 Quote(*folder_ / "silent.mkv"));
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ok_) << "the ffmpeg command could not make the sources"; }

  static std::string Source(const char* name) { return *folder_ / name; }
  // GoesOutAsTheFramesGoIn's check, chunks of `chunkFrames` (WriterSettings).
  void GoesOutAsTheFramesGoIn(int chunkFrames);

  static videotest::ScratchFolder* folder_;
  static bool ok_;
};
videotest::ScratchFolder* VideoAudio::folder_ = nullptr;
bool VideoAudio::ok_ = false;

// ffprobe's list of a file's packets in the order they lie in the file: 'v' or 'a' each.
std::string PacketOrder(const std::string& path) {
  const std::string listed = videotest::Output(
      "ffprobe -v error -show_entries packet=codec_type -of csv=p=0 " + Quote(path));
  std::string order;
  std::istringstream lines(listed);
  for (std::string line; std::getline(lines, line);) {
    // A packet with side data has lines of its own after its line.
    if (line.rfind("video", 0) == 0) order += 'v';
    if (line.rfind("audio", 0) == 0) order += 'a';
  }
  return order;
}

int64_t AudioPackets(const std::string& path) {
  const std::string order = PacketOrder(path);
  return std::count(order.begin(), order.end(), 'a');
}

struct Case {
  const char* name;
  video::Container container;
  const char* extension;
  int width, height;
  video::Rate rate;
  bool colour;
  const char* audioFrom;  // a source of VideoAudio
  std::vector<std::string> codecs;
  const char* warning;  // "@" stands for the source's path
  double tolerance;     // of the mean difference per channel
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class VideoLossy : public VideoAudio, public ::testing::WithParamInterface<Case> {};

// The mean absolute difference of all channels between a frame and a picture, compared
// the right way up or upside down.
double MeanDifference(const video::Frame& frame, const Picture& picture, bool upsideDown) {
  double sum = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t want = picture.TopDown(x, upsideDown ? picture.height - 1 - y : y);
      const uint32_t got = frame.argb[static_cast<size_t>(y) * picture.width + x];
      for (int shift : {0, 8, 16})
        sum += std::abs(static_cast<int>(want >> shift & 0xFF) -
                        static_cast<int>(got >> shift & 0xFF));
    }
  }
  return sum / (3.0 * picture.width * picture.height);
}

TEST_P(VideoLossy, KeepsSizeRateCountAndAudio) {
  const Case& c = GetParam();
  const std::string path = Source((std::string(c.name) + "." + c.extension).c_str());
  const int count = 12;
  std::vector<Picture> pictures;
  for (int i = 0; i < count; ++i)
    pictures.push_back(videotest::Gradient(c.width, c.height, c.colour, i));

  video::WriterSettings settings;
  settings.container = c.container;
  settings.width = c.width;
  settings.height = c.height;
  settings.rate = c.rate;
  settings.colour = c.colour;
  if (c.audioFrom != nullptr) settings.audioFrom = Source(c.audioFrom);
  std::string warning;
  ASSERT_TRUE(videotest::WriteVideo(path, settings, pictures, &warning));
  std::string expected = c.warning;
  if (expected.find('@') != std::string::npos)
    expected.replace(expected.find('@'), 1, settings.audioFrom);
  EXPECT_EQ(warning, expected);

  video::VideoInfo info;
  std::vector<std::string> codecs;
  std::string reason;
  ASSERT_TRUE(videotest::Module().probe(path, &info, &codecs, &reason)) << reason;
  EXPECT_EQ(codecs, c.codecs);
  EXPECT_EQ(info.width, c.width);
  EXPECT_EQ(info.height, c.height);
  EXPECT_EQ(info.frames, count);
  EXPECT_EQ(int64_t{info.rate.num} * c.rate.den, int64_t{c.rate.num} * info.rate.den)
      << info.rate.num << "/" << info.rate.den;
  EXPECT_EQ(info.hasAudio, c.codecs.size() > 1);

  if (c.codecs.size() > 1) {
    // Every audio packet of the source, and not all of them after the frames: the audio
    // went in as the frames did.
    EXPECT_EQ(AudioPackets(path), AudioPackets(settings.audioFrom));
    const std::string order = PacketOrder(path);
    EXPECT_LT(order.find('a'), order.rfind('v')) << order;
  }

  const videotest::ReadBack back = videotest::ReadVideo(path);
  ASSERT_TRUE(back.opened) << back.openReason;
  EXPECT_EQ(back.end, video::Reader::kEnd) << back.reason;
  ASSERT_EQ(back.frames.size(), static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(back.frames[i].width, c.width);
    const double near = MeanDifference(back.frames[i], pictures[i], false);
    const double flipped = MeanDifference(back.frames[i], pictures[i], true);
    EXPECT_LT(near, c.tolerance) << "frame " << i;
    EXPECT_GT(flipped, 10 * near + 20) << "frame " << i;
  }
}

// The audio goes in as the frames do, not at the end: the bytes reach the sink while
// frames are written (audio held back to the end would keep every frame waiting in the
// muxer's memory), and in the file each frame follows the sound of its time (audio held
// back and the frames let through would put the sound after them). So too with the frames
// encoded in chunks of 8 by two encoders side by side, which hold at most 3 chunks.
TEST_F(VideoAudio, GoesOutAsTheFramesGoIn) {
  for (int chunkFrames : {-1, 8}) {
    SCOPED_TRACE("chunks of " + std::to_string(chunkFrames));
    GoesOutAsTheFramesGoIn(chunkFrames);
  }
}

void VideoAudio::GoesOutAsTheFramesGoIn(int chunkFrames) {
  const std::string path = Source(("interleaved" + std::to_string(chunkFrames) + ".mp4").c_str());
  videotest::CountingSink sink(path);
  video::WriterSettings settings;
  settings.container = video::Container::kMp4;
  settings.width = 160;
  settings.height = 120;
  settings.rate = {25, 1};
  settings.colour = true;
  settings.audioFrom = Source("long.mp4");
  settings.chunkFrames = chunkFrames;
  settings.threads = 2;  // chunked: two encoders of one thread
  std::string warning, reason;
  std::unique_ptr<video::Writer> writer =
      videotest::Module().openWriter(settings, &sink, &warning, &reason);
  ASSERT_NE(writer, nullptr) << reason;
  for (int i = 0; i < 80; ++i) {  // 3.2 s of the source's 4 s of sound
    const Picture noise = videotest::RandomPicture(160, 120, true, 700 + i);
    ASSERT_TRUE(writer->Write(noise.pixels.data(), &reason)) << reason;
  }
  const size_t beforeFinish = sink.bytes;
  ASSERT_TRUE(writer->Finish(&reason)) << reason;
  EXPECT_GT(beforeFinish, sink.bytes / 2) << "of " << sink.bytes;

  // Packets in file order with their times.
  const std::string listed = videotest::Output(
      "ffprobe -v error -show_entries packet=codec_type,pts_time -of csv=p=0 " + Quote(path));
  std::istringstream lines(listed);
  double lastVideo = -1;
  int late = 0, audio = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const double time = std::atof(line.c_str() + comma + 1);
    if (line.rfind("video", 0) == 0) lastVideo = std::max(lastVideo, time);
    if (line.rfind("audio", 0) == 0) {
      ++audio;
      if (time < lastVideo - 0.5) ++late;  // sound that a frame half a second on came before
    }
  }
  EXPECT_GT(audio, 100);
  EXPECT_EQ(late, 0);
}

using video::Container;
// clang-format off
const Case kCases[] = {
    {"mp4_colour_aac", Container::kMp4, "mp4", 64, 48, {30000, 1001}, true, "aac.mp4",
     {"h264", "aac"}, "", 4},
    {"mp4_grey_silent", Container::kMp4, "mp4", 64, 48, {25, 1}, false, "silent.mkv",
     {"h264"}, "audio left out: @ has no audio", 4},
    {"mp4_pcm_left_out", Container::kMp4, "mp4", 80, 32, {24, 1}, false, "pcm.mkv",
     {"h264"}, "audio left out: mp4 does not take pcm_s16le", 4},
    {"webm_colour_opus", Container::kWebm, "webm", 65, 49, {25, 1}, true, "opus.webm",
     {"vp9", "opus"}, "", 4},
    {"webm_grey_aac_left_out", Container::kWebm, "webm", 64, 48, {10, 1}, false, "aac.mp4",
     {"vp9"}, "audio left out: webm does not take aac", 4},
    {"mkv_aac", Container::kMkv, "mkv", 64, 48, {25, 1}, true, "aac.mp4",
     {"ffv1", "aac"}, "", 0.01},
    {"gif_aac_left_out", Container::kGif, "gif", 64, 48, {10, 1}, false, "aac.mp4",
     {"gif"}, "audio left out: gif does not take aac", 0.01},
    // Thousands of colours through one palette of 256 (its boxes 3 to 4 shades wide).
    {"gif_colour", Container::kGif, "gif", 64, 48, {10, 1}, true, nullptr, {"gif"}, "", 6}
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Containers, VideoLossy, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
