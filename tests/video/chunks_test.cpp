// mp4 and webm encoded in chunks side by side: the frames come back in the order they were
// written, every one of them, at the rate given; each chunk starts on a key frame; the
// decoding times only go up across the chunks; and the file decodes without a complaint.
// Small pictures with short chunks forced, so that a video spans many chunks.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "video_files.h"

namespace {

using videotest::Quote;

struct ChunkCase {
  const char* name;
  video::Container container;
  const char* extension;
  int frames;
  int chunkFrames;
  video::Rate rate;
};

void PrintTo(const ChunkCase& c, std::ostream* os) {
  *os << c.name;
}

// A packet of the video stream as ffprobe lists it, in file order.
struct Packet {
  int64_t pts = 0;
  int64_t dts = 0;
  bool key = false;
};

std::vector<Packet> VideoPackets(const std::string& path) {
  const std::string listed = videotest::Output(
      "ffprobe -v error -select_streams v -show_entries packet=pts,dts,flags -of csv=p=0 " +
      Quote(path));
  std::vector<Packet> packets;
  std::istringstream lines(listed);
  for (std::string line; std::getline(lines, line);) {
    Packet p;
    char flags[16] = {};
    long long pts = 0, dts = 0;
    if (std::sscanf(line.c_str(), "%lld,%lld,%15s", &pts, &dts, flags) != 3) continue;
    p.pts = pts;
    p.dts = dts;
    p.key = flags[0] == 'K';
    packets.push_back(p);
  }
  return packets;
}

// The grey of frame i: far enough apart that a lossy codec keeps them apart.
int GreyOf(int i) {
  return 12 + 9 * i;
}

class VideoChunks : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(VideoChunks, KeepOrderCountRateAndTimes) {
  const ChunkCase& c = GetParam();
  videotest::ScratchFolder folder;
  const std::string path = folder / (std::string("out.") + c.extension);
  video::WriterSettings settings;
  settings.container = c.container;
  settings.width = 64;
  settings.height = 48;
  settings.rate = c.rate;
  settings.quality = 4;
  settings.chunkFrames = c.chunkFrames;
  settings.threads = 4;  // four encoders of one thread
  {
    videotest::FileSink sink(path);
    std::string warning, reason;
    std::unique_ptr<video::Writer> writer =
        videotest::Module().openWriter(settings, &sink, &warning, &reason);
    ASSERT_NE(writer, nullptr) << reason;
    // One buffer for every frame, as the renderer reuses its own: the writer must have
    // taken each frame's pixels by the time Write returns.
    std::vector<uint32_t> pixels(64 * 48);
    for (int i = 0; i < c.frames; ++i) {
      std::fill(pixels.begin(), pixels.end(), static_cast<uint32_t>(GreyOf(i)) * 0x010101u);
      ASSERT_TRUE(writer->Write(pixels.data(), &reason)) << reason;
    }
    ASSERT_TRUE(writer->Finish(&reason)) << reason;
  }

  video::VideoInfo info;
  std::vector<std::string> codecs;
  std::string reason;
  ASSERT_TRUE(videotest::Module().probe(path, &info, &codecs, &reason)) << reason;
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.height, 48);
  EXPECT_EQ(info.frames, c.frames);
  EXPECT_EQ(int64_t{info.rate.num} * c.rate.den, int64_t{c.rate.num} * info.rate.den)
      << info.rate.num << "/" << info.rate.den;

  // Every frame once, decoding times rising, a key frame where each chunk starts.
  const std::vector<Packet> packets = VideoPackets(path);
  ASSERT_EQ(packets.size(), static_cast<size_t>(c.frames));
  std::vector<int64_t> times;
  for (size_t i = 0; i < packets.size(); ++i) {
    times.push_back(packets[i].pts);
    EXPECT_LE(packets[i].dts, packets[i].pts) << "packet " << i;
    if (i > 0) {
      EXPECT_GT(packets[i].dts, packets[i - 1].dts) << "packet " << i;
    }
  }
  std::sort(times.begin(), times.end());
  const int64_t step = times.size() > 1 ? times[1] - times[0] : 1;
  ASSERT_GT(step, 0);
  for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], times[0] + step * int64_t(i));
  for (const Packet& p : packets) {
    const int64_t frame = (p.pts - times[0]) / step;
    if (frame % c.chunkFrames == 0) {
      EXPECT_TRUE(p.key) << "frame " << frame;
    }
  }

  const std::string complaints = videotest::Output("ffmpeg -hide_banner -nostdin -v error -i " +
                                                   Quote(path) + " -f null - 2>&1");
  EXPECT_EQ(complaints, "");

  const videotest::ReadBack back = videotest::ReadVideo(path);
  ASSERT_TRUE(back.opened) << back.openReason;
  ASSERT_EQ(back.frames.size(), static_cast<size_t>(c.frames));
  for (int i = 0; i < c.frames; ++i) {
    double sum = 0;
    for (uint32_t p : back.frames[i].argb) sum += p & 0xFF;
    EXPECT_NEAR(sum / back.frames[i].argb.size(), GreyOf(i), 2.5) << "frame " << i;
  }
}

using video::Container;
// clang-format off
const ChunkCase kChunkCases[] = {
    // Chunks of 5 with one to four frames over (the last chunk too short for B-frames,
    // or not); fewer frames than a chunk; chunks of two.
    {"mp4_21_by_5_ntsc", Container::kMp4, "mp4", 21, 5, {30000, 1001}},
    {"mp4_22_by_5", Container::kMp4, "mp4", 22, 5, {25, 1}},
    {"mp4_23_by_5", Container::kMp4, "mp4", 23, 5, {25, 1}},
    {"mp4_24_by_5", Container::kMp4, "mp4", 24, 5, {24, 1}},
    {"mp4_3_by_8", Container::kMp4, "mp4", 3, 8, {24, 1}},
    {"mp4_22_by_2", Container::kMp4, "mp4", 22, 2, {24, 1}},
    {"webm_23_by_5", Container::kWebm, "webm", 23, 5, {25, 1}},
    {"webm_3_by_8", Container::kWebm, "webm", 3, 8, {10, 1}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Containers, VideoChunks, ::testing::ValuesIn(kChunkCases),
                         [](const ::testing::TestParamInfo<ChunkCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

