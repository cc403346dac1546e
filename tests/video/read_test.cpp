// The reader on videos the ffmpeg command made: 16-bit grey narrowed by the 16-bit PNG's
// rule, names that look like FFmpeg's protocols read as file names, files that are no
// video, a stream whose frame size changes, and damaged and cut files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "video_files.h"

namespace {

using videotest::Ffmpeg;
using videotest::Quote;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// 16-bit grey ------------------------------------------------------------------------

struct Grey16Case {
  const char* name;
  const char* codec;  // ffmpeg's options for the stored stream
  const char* extension;
};

void PrintTo(const Grey16Case& c, std::ostream* os) {
  *os << c.name;
}

class VideoGrey16 : public ::testing::TestWithParam<Grey16Case> {};

// Samples on both sides of every rounding edge that matters: v * 255 / 65535 is k + 1/2
// near v = 257 k + 128.5, so 257 k + 128 rounds down and 257 k + 129 up.
std::vector<uint16_t> Samples(int frame, int count) {
  std::vector<uint16_t> samples;
  const uint16_t fixed[] = {0,   1,   127,   128,   129,   130,   256,   257,
                            385, 386, 32767, 32768, 65406, 65407, 65534, 65535};
  for (uint16_t v : fixed) samples.push_back(v);
  std::mt19937 random(static_cast<unsigned>(frame) + 7);
  while (static_cast<int>(samples.size()) < count) {
    const int k = static_cast<int>(random() % 255);
    samples.push_back(static_cast<uint16_t>(257 * k + 128 + (random() & 1)));
    if (static_cast<int>(samples.size()) < count)
      samples.push_back(static_cast<uint16_t>(random()));
  }
  // Each frame its own order.
  std::rotate(samples.begin(), samples.begin() + (frame * 5) % count, samples.end());
  return samples;
}

TEST_P(VideoGrey16, NarrowsToTheNearest) {
  const Grey16Case& c = GetParam();
  videotest::ScratchFolder folder;
  const int width = 16, height = 8, frames = 3;
  std::string raw;
  std::vector<std::vector<uint16_t>> written;
  for (int f = 0; f < frames; ++f) {
    written.push_back(Samples(f, width * height));
    for (uint16_t v : written.back()) {
      raw += static_cast<char>(v & 0xFF);  // gray16le
      raw += static_cast<char>(v >> 8);
    }
  }
  WriteFile(folder / "raw", raw);
  const std::string path = folder / (std::string("grey16.") + c.extension);
  ASSERT_TRUE(Ffmpeg("-f rawvideo -pix_fmt gray16le -s 16x8 -r 5 -i " + Quote(folder / "raw") +
                     " " + c.codec + " " + Quote(path)));

  const videotest::ReadBack back = videotest::ReadVideo(path);
  ASSERT_TRUE(back.opened) << back.openReason;
  EXPECT_EQ(back.end, video::Reader::kEnd) << back.reason;
  ASSERT_EQ(back.frames.size(), static_cast<size_t>(frames));
  for (int f = 0; f < frames; ++f) {
    for (int i = 0; i < width * height; ++i) {
      const uint32_t v = written[f][i];
      const uint32_t g = (v * 255 + 32767) / 65535;
      ASSERT_EQ(back.frames[f].argb[i], 0xFF000000u | g * 0x010101u)
          << "frame " << f << " sample " << v;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stored, VideoGrey16,
    ::testing::Values(Grey16Case{"ffv1_gray16le", "-c:v ffv1 -pix_fmt gray16le", "mkv"},
                      Grey16Case{"png_gray16be", "-c:v png -pix_fmt gray16be", "mkv"}),
    [](const ::testing::TestParamInfo<Grey16Case>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Names and files that are no video --------------------------------------------------

// Runs with the current folder set to `folder`, so that a relative name can start with
// what looks like a protocol.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

TEST(VideoNames, AProtocolLookingNameIsAFileName) {
  videotest::ScratchFolder folder;
  ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=32x24:rate=10 -frames:v 3 -c:v ffv1 " +
                     Quote(folder / "real.mkv")));
  InFolder here(folder.path());
  // Absent: each is a file that is not there, not a protocol that does something else
  // (concat would read real.mkv, pipe:0 standard input, http a server).
  for (const char* name : {"concat:real.mkv|real.mkv", "http://localhost/real.mkv", "pipe:0",
                           "file:real.mkv", "subfile,,start,0,end,0,,:real.mkv"}) {
    std::string reason;
    EXPECT_EQ(videotest::Module().openReader(name, &reason), nullptr) << name;
    EXPECT_EQ(reason, "No such file or directory") << name;
  }
  // Present under such a name: it is read.
  std::filesystem::copy_file("real.mkv", "concat:a|b");
  const videotest::ReadBack back = videotest::ReadVideo("concat:a|b");
  ASSERT_TRUE(back.opened) << back.openReason;
  EXPECT_EQ(back.frames.size(), 3u);
  EXPECT_EQ(back.end, video::Reader::kEnd);
}

TEST(VideoNames, WhatIsNoVideoIsSaidSo) {
  videotest::ScratchFolder folder;
  WriteFile(folder / "text.mkv", "these are not the frames you are looking for\n");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i sine=duration=0.5 -c:a pcm_s16le " + Quote(folder / "audio.wav")));
  struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {folder / "missing.mkv", "No such file or directory"},
      {folder / "text.mkv", "not a video"},
      {folder / "audio.wav", "not a video"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_EQ(videotest::Module().openReader(c.path, &reason), nullptr) << c.path;
    EXPECT_EQ(reason, c.reason) << c.path;
    video::VideoInfo info;
    reason.clear();
    EXPECT_FALSE(videotest::Module().probe(c.path, &info, nullptr, &reason)) << c.path;
    EXPECT_EQ(reason, c.reason) << c.path;
  }
  std::string reason;
  EXPECT_EQ(videotest::Module().openReader(folder.path(), &reason), nullptr);
  EXPECT_FALSE(reason.empty());
}

TEST(VideoRead, AChangeOfFrameSizeEndsTheRead) {
  videotest::ScratchFolder folder;
  // Two MPEG-2 elementary streams one after the other are one stream whose size changes.
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=10 -frames:v 5 -c:v mpeg2video -f mpeg2video " +
             Quote(folder / "a.m2v")));
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i testsrc=size=32x24:rate=10 -frames:v 5 -c:v mpeg2video -f mpeg2video " +
             Quote(folder / "b.m2v")));
  WriteFile(folder / "both.m2v", ReadFile(folder / "a.m2v") + ReadFile(folder / "b.m2v"));
  const videotest::ReadBack back = videotest::ReadVideo(folder / "both.m2v");
  ASSERT_TRUE(back.opened) << back.openReason;
  EXPECT_EQ(back.info.width, 64);
  EXPECT_EQ(back.info.height, 48);
  // The frames of the first size come (MPEG-2's decoder drops the last at the change),
  // then the read ends there.
  EXPECT_GE(back.frames.size(), 3u);
  EXPECT_LE(back.frames.size(), 5u);
  for (const video::Frame& frame : back.frames) {
    EXPECT_EQ(frame.width, 64);
    EXPECT_EQ(frame.height, 48);
  }
  EXPECT_EQ(back.end, video::Reader::kFailed);
  EXPECT_EQ(back.reason, "frame size changed");
}

// Damaged files ----------------------------------------------------------------------

struct Damage {
  const char* name;
  const char* make;  // ffmpeg's options for the video
  const char* extension;
};

void PrintTo(const Damage& d, std::ostream* os) {
  *os << d.name;
}

class VideoDamage : public ::testing::TestWithParam<Damage> {};

// The outcome of reading a damaged copy: a clean failure to open, or frames and then
// kFailed "damaged"; anything else (and a crash above all) is a fault.
::testing::AssertionResult FoundDamaged(const std::string& path) {
  const videotest::ReadBack back = videotest::ReadVideo(path);
  if (!back.opened) {
    if (back.openReason.empty()) return ::testing::AssertionFailure() << "no reason at open";
    return ::testing::AssertionSuccess();
  }
  if (back.end != video::Reader::kFailed || back.reason != "damaged")
    return ::testing::AssertionFailure()
           << back.frames.size() << " frames, then "
           << (back.end == video::Reader::kEnd ? "the end" : back.reason);
  return ::testing::AssertionSuccess();
}

// A video cut short, or with a run of its bytes overwritten, is found damaged: the cut by
// the demuxer's complaint or the frames missing from its index, the overwritten bytes by
// the decoder's errors or FFV1's slice CRCs.
TEST_P(VideoDamage, IsFound) {
  const Damage& d = GetParam();
  videotest::ScratchFolder folder;
  const std::string whole = folder / (std::string("whole.") + d.extension);
  ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i testsrc2=size=96x64:rate=10 -frames:v 30 ") + d.make +
                     " " + Quote(whole)));
  const std::string bytes = ReadFile(whole);
  ASSERT_GT(bytes.size(), 8000u);
  const videotest::ReadBack intact = videotest::ReadVideo(whole);
  ASSERT_TRUE(intact.opened) << intact.openReason;
  ASSERT_EQ(intact.end, video::Reader::kEnd) << intact.reason;
  ASSERT_EQ(intact.frames.size(), 30u);

  const std::string path = folder / (std::string("damaged.") + d.extension);
  for (int percent : {30, 50, 70, 95}) {
    WriteFile(path, bytes.substr(0, bytes.size() * percent / 100));
    EXPECT_TRUE(FoundDamaged(path)) << "cut at " << percent << "%";
  }
  std::mt19937 random(5);
  for (int percent : {40, 60, 85}) {
    std::string overwritten = bytes;
    const size_t at = bytes.size() * percent / 100;
    for (size_t i = at; i < at + 2048 && i < overwritten.size(); ++i)
      overwritten[i] = static_cast<char>(random());
    WriteFile(path, overwritten);
    EXPECT_TRUE(FoundDamaged(path)) << "2 KiB overwritten at " << percent << "%";
  }
}

// One byte changed anywhere may go unnoticed where the codec has no check (H.264 and VP9
// decode a changed byte into other pixels), but it never crashes the reader, and a
// failure is damage.
TEST_P(VideoDamage, OneByteChangedNeverCrashes) {
  const Damage& d = GetParam();
  videotest::ScratchFolder folder;
  const std::string whole = folder / (std::string("whole.") + d.extension);
  ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i testsrc2=size=48x32:rate=10 -frames:v 8 ") + d.make +
                     " " + Quote(whole)));
  const std::string bytes = ReadFile(whole);
  const std::string path = folder / (std::string("damaged.") + d.extension);
  std::mt19937 random(11);
  for (int i = 0; i < 40; ++i) {
    std::string changed = bytes;
    const size_t at = random() % bytes.size();
    changed[at] = static_cast<char>(changed[at] ^ (1 + random() % 255));
    WriteFile(path, changed);
    const videotest::ReadBack back = videotest::ReadVideo(path);
    if (back.opened && back.end == video::Reader::kFailed) {
      EXPECT_EQ(back.reason, "damaged") << "byte " << at;
    }
    if (!back.opened) {
      EXPECT_FALSE(back.openReason.empty()) << "byte " << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Containers, VideoDamage,
    ::testing::Values(Damage{"mkv_ffv1", "-c:v ffv1 -level 3 -slicecrc 1", "mkv"},
                      Damage{"mp4_h264", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p", "mp4"},
                      Damage{"mp4_h264_faststart",
                             "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -movflags +faststart",
                             "mp4"},
                      Damage{"webm_vp9", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8", "webm"},
                      Damage{"mkv_h264", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p", "mkv"}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

}  // namespace
