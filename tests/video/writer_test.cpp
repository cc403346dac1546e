// What the writer refuses, and what it says when the sink fails under it.
#include <gtest/gtest.h>

#include <cerrno>

#include "video_files.h"

namespace {

using video::Container;

// One row is one call of openWriter that must fail. A row breaks a single setting and keeps the
// others plausible, so that the reason found can be laid to that setting.
struct Refusal {
  const char* name;
  Container container;
  int width, height;
  video::Rate rate;
  int quality;
  bool missingAudio;
  const char* reason;  // a part of the reason; "@" stands for the missing audio's path
};

// GoogleTest finds this by its argument's type and prints a failing row by name; without it the
// struct would be shown as raw bytes.
void PrintTo(const Refusal& r, std::ostream* os) {
  *os << r.name;
}

class VideoWriterRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(VideoWriterRefuses, WithAReason) {
  const Refusal& r = GetParam();
  videotest::ScratchFolder folder;
  // Declared after the folder, so it is destroyed first, while the folder it was opened in still
  // exists.
  videotest::FileSink sink(folder / "out");
  video::WriterSettings settings;
  settings.container = r.container;
  settings.width = r.width;
  settings.height = r.height;
  settings.rate = r.rate;
  settings.quality = r.quality;
  // Nothing creates this file in the scratch folder. Rows without the flag leave audioFrom at its
  // default.
  if (r.missingAudio) settings.audioFrom = folder / "missing.mp4";
  std::string warning, reason;
  EXPECT_EQ(videotest::Module().openWriter(settings, &sink, &warning, &reason), nullptr);
  std::string expected = r.reason;
  // The scratch folder's path is known only at run time, so the table cannot hold it: "audio from
  // @: No such file or directory" gets the full path of missing.mp4 in place of the "@".
  if (expected.find('@') != std::string::npos)
    expected.replace(expected.find('@'), 1, settings.audioFrom);
  // A part is enough, so the wording around it may change: a width of 0 with a height of 48 needs
  // only "0x48" somewhere in the reason.
  EXPECT_NE(reason.find(expected), std::string::npos) << reason;
}

// clang-format off
const Refusal kRefusals[] = {
    {"mp4_odd_width", Container::kMp4, 63, 48, {25, 1}, -1, false, "even width"},
    {"mp4_odd_height", Container::kMp4, 64, 47, {25, 1}, -1, false, "even width"},
    {"mp4_quality", Container::kMp4, 64, 48, {25, 1}, 52, false, "from 0 to 51"},
    {"webm_quality", Container::kWebm, 64, 48, {25, 1}, 64, false, "from 0 to 63"},
    {"no_width", Container::kMkv, 0, 48, {25, 1}, -1, false, "0x48"},
    {"no_rate", Container::kApng, 64, 48, {0, 1}, -1, false, "frame rate"},
    {"missing_audio", Container::kMkv, 64, 48, {25, 1}, -1, true,
     "audio from @: No such file or directory"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Settings, VideoWriterRefuses, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                           // GoogleTest takes only letters, digits and underscores here, and each
                           // name in a suite must be unique.
                           return std::string(info.param.name);
                         });

// A sink that takes `room` bytes, then fails every write with ENOSPC; with `seekable`
// false, every seek fails with ESPIPE.
class FullSink : public videotest::FileSink {
 public:
  FullSink(const std::string& path, size_t room, bool seekable)
      : FileSink(path), room_(room), seekable_(seekable) {}
  int Write(const void* data, size_t n) override {
    // A write that does not fit is refused whole and leaves room_ as it was: with 10 bytes left,
    // 12 fail but a later 8 still pass. Testing before subtracting also keeps the unsigned room_
    // from wrapping.
    if (n > room_) return ENOSPC;
    // Counts bytes passed in, not the file's size: seeking back and overwriting uses up room
    // again.
    room_ -= n;
    return FileSink::Write(data, n);
  }
  int Seek(int64_t offset, int whence, int64_t* position) override {
    return seekable_ ? FileSink::Seek(offset, whence, position) : ESPIPE;
  }

 private:
  size_t room_;
  bool seekable_;
};

struct SinkFault {
  const char* name;
  Container container;
  // The unseekable rows give 1 << 30 bytes, far more than the test writes, so that only the seek
  // can fail.
  size_t room;
  bool seekable;
  const char* reason;
  int chunkFrames;  // WriterSettings'
};

void PrintTo(const SinkFault& f, std::ostream* os) {
  *os << f.name;
}

class VideoWriterSink : public ::testing::TestWithParam<SinkFault> {};

// The sink's error comes back as its text, from Write or at the latest from Finish, and
// the writer stays failed.
TEST_P(VideoWriterSink, FailureComesBackAsItsText) {
  const SinkFault& f = GetParam();
  videotest::ScratchFolder folder;
  FullSink sink(folder / "out", f.room, f.seekable);
  video::WriterSettings settings;
  settings.container = f.container;
  settings.width = 128;
  settings.height = 96;
  settings.colour = true;
  settings.chunkFrames = f.chunkFrames;
  std::string warning, reason;
  // The writer is declared after the sink it was given, so it is destroyed before it.
  std::unique_ptr<video::Writer> writer =
      videotest::Module().openWriter(settings, &sink, &warning, &reason);
  ASSERT_NE(writer, nullptr) << reason;
  bool failed = false;
  // Stops at the first refused picture. The seed changes with i, so no picture simply repeats the
  // one before.
  for (int i = 0; i < 40 && !failed; ++i) {
    const videotest::Picture noise = videotest::RandomPicture(128, 96, true, 40 + i);
    failed = !writer->Write(noise.pixels.data(), &reason);
  }
  // Encoders and muxers may hold output back, so a fault can stay hidden until Finish flushes it.
  // Finish is not called here if a Write has already failed.
  if (!failed) failed = !writer->Finish(&reason);
  ASSERT_TRUE(failed);
  EXPECT_EQ(reason, f.reason);
  // Cleared so that the text left from the first failure cannot satisfy the next check; the writer
  // must give its reason anew.
  reason.clear();
  const videotest::Picture noise = videotest::RandomPicture(128, 96, true, 1);
  EXPECT_FALSE(writer->Write(noise.pixels.data(), &reason));
  EXPECT_EQ(reason, f.reason);
  reason.clear();
  EXPECT_FALSE(writer->Finish(&reason));
  EXPECT_EQ(reason, f.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, VideoWriterSink,
    ::testing::Values(
        SinkFault{"mkv_full", Container::kMkv, 200000, true, "No space left on device", 0},
        SinkFault{"mp4_full", Container::kMp4, 100000, true, "No space left on device", 0},
        SinkFault{"gif_full", Container::kGif, 50000, true, "No space left on device", 0},
        SinkFault{"mp4_unseekable", Container::kMp4, size_t{1} << 30, false, "Illegal seek", 0},
        SinkFault{"mp4_chunks_full", Container::kMp4, 100000, true, "No space left on device", 4},
        SinkFault{"webm_chunks_full", Container::kWebm, 100000, true, "No space left on device", 4},
        SinkFault{"mp4_chunks_unseekable", Container::kMp4, size_t{1} << 30, false, "Illegal seek",
                  4}),
    [](const ::testing::TestParamInfo<SinkFault>& info) { return std::string(info.param.name); });

TEST(VideoWriter, WritesNothingAfterFinish) {
  videotest::ScratchFolder folder;
  videotest::FileSink sink(folder / "out.mkv");
  video::WriterSettings settings;
  // Only the size is set; container, rate and the rest keep the defaults of WriterSettings.
  settings.width = 8;
  settings.height = 8;
  std::string warning, reason;
  std::unique_ptr<video::Writer> writer =
      videotest::Module().openWriter(settings, &sink, &warning, &reason);
  ASSERT_NE(writer, nullptr) << reason;
  const videotest::Picture picture = videotest::RandomPicture(8, 8, false, 3);
  ASSERT_TRUE(writer->Write(picture.pixels.data(), &reason)) << reason;
  ASSERT_TRUE(writer->Finish(&reason)) << reason;
  EXPECT_FALSE(writer->Write(picture.pixels.data(), &reason));
  EXPECT_FALSE(writer->Finish(&reason));
  // Destroyed before the file is read back, so that the count below also covers whatever the
  // destructor does.
  writer.reset();
  // One frame: the picture refused after Finish left no trace.
  EXPECT_EQ(videotest::ReadVideo(folder / "out.mkv").frames.size(), 1u);
}

// A writer given up before Finish frees what its muxer holds (GIF's muxer keeps the last
// frame) and puts nothing more into the sink, which the renderer then discards.
TEST(VideoWriter, GivenUpWritesNothingMore) {
  struct GivenUp {
    Container container;
    int chunkFrames;  // WriterSettings'
    // 22 frames in chunks of 4 fill five chunks (20 frames) and leave 2 in a sixth.
    int frames;
  };
  // Chunked: given up with chunks being encoded, some waiting, one half filled.
  for (const GivenUp& g : {GivenUp{Container::kGif, 0, 3}, GivenUp{Container::kMp4, 0, 3},
                           GivenUp{Container::kMkv, 0, 3}, GivenUp{Container::kMp4, 4, 22},
                           GivenUp{Container::kWebm, 4, 22}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(g.container)) + " in chunks of " +
                 std::to_string(g.chunkFrames));
    videotest::ScratchFolder folder;
    videotest::CountingSink sink(folder / "out");
    video::WriterSettings settings;
    settings.container = g.container;
    settings.width = 64;
    settings.height = 48;
    settings.chunkFrames = g.chunkFrames;
    settings.threads = 12;
    std::string warning, reason;
    std::unique_ptr<video::Writer> writer =
        videotest::Module().openWriter(settings, &sink, &warning, &reason);
    ASSERT_NE(writer, nullptr) << reason;
    for (int i = 0; i < g.frames; ++i) {
      const videotest::Picture picture = videotest::RandomPicture(64, 48, false, 9 + i);
      ASSERT_TRUE(writer->Write(picture.pixels.data(), &reason)) << reason;
    }
    // Taken after the last Write, since earlier frames may already have put bytes into the sink.
    // The comparison also fails if an encoding thread writes to the sink by itself after this
    // point.
    const size_t before = sink.bytes;
    // Destroys the writer without Finish; the sink outlives it, so its count can still be read.
    writer.reset();
    EXPECT_EQ(sink.bytes, before);
  }
}

}  // namespace
