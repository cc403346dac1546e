// Animations from real depth videos, made here by the ffmpeg command, rendered by the
// program and read back through the video module: lossless outputs frame for frame against
// the still pictures of their seeds, lossy ones by what libavformat says of them, and the
// failures that leave nothing behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "pictures.h"
#include "video_files.h"

namespace clitest {
namespace {

using videotest::Module;

// Every frame of a video as 0x00RRGGBB, top row first.
std::vector<Image> ReadFrames(const std::string& path) {
  const videotest::ReadBack back = videotest::ReadVideo(path);
  EXPECT_TRUE(back.opened) << path << ": " << back.openReason;
  std::vector<Image> frames;
  for (const video::Frame& f : back.frames) {
    Image img;
    img.w = f.width;
    img.h = f.height;
    img.px.resize(f.argb.size());
    for (size_t i = 0; i < f.argb.size(); ++i) img.px[i] = f.argb[i] & 0xFFFFFFu;
    frames.push_back(std::move(img));
  }
  return frames;
}

// The pixels that differ between two pictures of one size; all of them when the sizes differ.
size_t Differences(const Image& a, const Image& b) {
  if (a.w != b.w || a.h != b.h) return (size_t)-1;
  size_t n = 0;
  for (size_t i = 0; i < a.px.size(); ++i) n += a.px[i] != b.px[i];
  return n;
}

class VideoCli : public PictureTest {
 protected:
  // A grey depth video: a disc moving over a ramp, `frames` frames of w x h at 10 a second,
  // in FFV1 (lossless, so its frames are exactly the PNGs extracted from it).
  void MakeDepthVideo(const std::string& name, int frames, int w = 200, int h = 96,
                      const std::string& extra = "") {
    const std::string expr = "if(lt(hypot(X-(40+4*N)\\,Y-" + std::to_string(h / 2) + ")\\," +
                             std::to_string(h / 3) + ")\\,220\\,40+150*X/W)";
    const Outcome r = Shell("ffmpeg -v error -y -f lavfi -i 'color=black:s=" + std::to_string(w) +
                            "x" + std::to_string(h) + ":r=10,format=gray,geq=lum=" + expr + "' " +
                            extra + " -frames:v " + std::to_string(frames) + " -c:v ffv1 " + name);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // The still picture of frame n (from 1) with `args`, drawn from that frame alone.
  Image Still(const std::string& video, int n, const std::string& args) {
    const Outcome x = Shell("ffmpeg -v error -y -i " + video + " -vf 'select=eq(n\\," +
                            std::to_string(n - 1) + ")' -frames:v 1 -pix_fmt gray still.png");
    EXPECT_EQ(x.status, 0) << x.err;
    const Outcome r = Render(args + " still.png -o still-out.png");
    EXPECT_EQ(r.status, 0) << r.err;
    Image img;
    EXPECT_TRUE(ReadPicture(P("still-out.png"), &img));
    return img;
  }
};

TEST_F(VideoCli, LosslessOutputsHoldEveryFrameOfItsSeed) {
  MakeDepthVideo("depth.mkv", 6);
  struct Case {
    const char* output;
    const char* dots;
  } cases[] = {{"out.mkv", "grey"}, {"out.mkv", "colour"}, {"out.gif", "grey"},
               {"out.gif", "bw"},   {"out.apng", "grey"},  {"out.apng", "colour"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " " + c.dots);
    const std::string args = std::string("--invert --dots ") + c.dots;
    const Outcome r = Render(args + " --seed 70 depth.mkv -o " + c.output);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Image> frames = ReadFrames(P(c.output));
    ASSERT_EQ(frames.size(), 6u);
    for (int n = 1; n <= 6; ++n) {
      EXPECT_EQ(Differences(frames[(size_t)n - 1],
                            Still("depth.mkv", n, args + " --seed " + std::to_string(70 + n - 1))),
                0u)
          << "frame " << n;
    }
  }
}

TEST_F(VideoCli, AFolderOfFramesHoldsEachFramesStillPicture) {
  MakeDepthVideo("depth.mkv", 4);
  fs::create_directories(P("out"));
  const Outcome r = Render("--seed 3 --guides depth.mkv -o out/");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Listing(P("out")).size(), 4u);
  Image frame;
  ASSERT_TRUE(ReadPicture(P("out/depth-000003.png"), &frame));
  EXPECT_EQ(Differences(frame, Still("depth.mkv", 3, "--seed 5 --guides")), 0u);
}

// What libavformat reads of the lossy outputs: the input's frame count, size and rate, and
// its audio stream copied in.
TEST_F(VideoCli, LossyOutputsKeepTheFramesRateAndAudio) {
  const Outcome made = Shell(
      "ffmpeg -v error -y -f lavfi -i 'color=gray:s=160x90:r=25' -f lavfi -i "
      "'sine=frequency=440:sample_rate=48000' -frames:v 30 -t 1.2 -c:v libx264 -c:a aac "
      "-shortest in.mp4 && ffmpeg -v error -y -i in.mp4 -c:v libvpx-vp9 -deadline realtime "
      "-c:a libopus in.webm");
  ASSERT_EQ(made.status, 0) << made.err;
  struct Case {
    const char* input;
    const char* output;
    const char* video;
    const char* audio;  // null: none expected
  } cases[] = {{"in.mp4", "out.mp4", "h264", "aac"},
               {"in.webm", "out.webm", "vp9", "opus"},
               {"in.mp4", "out.mkv", "ffv1", "aac"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const Outcome r = Render(std::string("--seed 1 ") + c.input + " -o " + c.output);
    ASSERT_EQ(r.status, 0) << r.err;
    video::VideoInfo info;
    std::vector<std::string> codecs;
    std::string reason;
    ASSERT_TRUE(Module().probe(P(c.output), &info, &codecs, &reason)) << reason;
    EXPECT_EQ(info.width, 160);
    EXPECT_EQ(info.height, 90);
    EXPECT_EQ(info.frames, 30);
    EXPECT_EQ((double)info.rate.num / info.rate.den, 25.0);
    ASSERT_GE(codecs.size(), 1u);
    EXPECT_NE(std::find(codecs.begin(), codecs.end(), c.video), codecs.end());
    EXPECT_NE(std::find(codecs.begin(), codecs.end(), c.audio), codecs.end());
  }
  // An animated GIF takes no audio: the frames are written, the audio left out with a word.
  const Outcome gif = Render("--seed 1 in.mp4 -o out.gif");
  EXPECT_EQ(gif.status, 0) << gif.err;
  EXPECT_NE(gif.err.find("warning: audio left out"), std::string::npos) << gif.err;
  EXPECT_EQ(ReadFrames(P("out.gif")).size(), 30u);
}

// A video that breaks part-way ends the run with a line naming the frame, exit 1, and no
// output under its name, nor a hidden file beside it.
TEST_F(VideoCli, ABrokenVideoFailsWithItsLineAndLeavesNoFile) {
  MakeDepthVideo("whole.mkv", 40, 320, 240);
  const std::string bytes = Slurp(P("whole.mkv"));
  {
    std::ofstream(P("cut.mkv"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    std::string damaged = bytes;
    for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 4096; ++i) damaged[i] ^= 0x5A;
    std::ofstream(P("damaged.mkv"), std::ios::binary) << damaged;
    std::ofstream(P("noise.mp4"), std::ios::binary) << std::string(5000, 'x');
  }
  for (const char* input : {"cut.mkv", "damaged.mkv", "noise.mp4"}) {
    for (const char* output : {"out.mp4", "out.mkv", "out.gif"}) {
      SCOPED_TRACE(std::string(input) + " -> " + output);
      fs::remove_all(P("out"));
      fs::create_directories(P("out"));
      const Outcome r = Render(std::string("--seed 1 ") + input + " -o out/" + output);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
      EXPECT_EQ(r.err.rfind(std::string("plexidoscope-render: ") + input + ": ", 0), 0u) << r.err;
      if (std::string(input) != "noise.mp4") {
        EXPECT_NE(r.err.find(": frame "), std::string::npos) << r.err;
      }
      EXPECT_TRUE(Listing(P("out")).empty());
    }
  }
}

TEST_F(VideoCli, AnInterruptedAnimationLeavesNoFile) {
  MakeDepthVideo("long.mkv", 300, 640, 360);
  const struct {
    const char* name;
    int number;
  } signals[] = {{"INT", SIGINT}, {"TERM", SIGTERM}};
  for (const auto& s : signals) {
    SCOPED_TRACE(s.name);
    const Outcome r = Shell(
        "export TSAN_OPTIONS=\"$TSAN_OPTIONS:report_thread_leaks=0\"\n"
        "set -m; $R -j 1 --algorithm symmetric --oversample 4 --seed 1 long.mkv -o out.mp4 & "
        "pid=$!\nsleep 0.5; kill -" +
        std::string(s.name) + " $pid; wait $pid; echo $?");
    EXPECT_EQ(r.out, std::to_string(128 + s.number) + "\n") << r.err;
    EXPECT_EQ(Listing(dir_), std::vector<std::string>{"long.mkv"});
  }
}

// The peak resident memory of the program run alone on `args` (no shell between), in KiB.
long PeakKib(const std::vector<std::string>& args, const std::string& folder) {
  std::vector<char*> argv;
  std::string program = PLX_RENDER_BIN;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    // AddressSanitizer holds freed blocks back for a while (256 MiB of them by default), so
    // that the peak of a long run would count its quarantine, not what the program holds.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=1";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss;
}

// The memory an animation holds does not grow with its length: frames in flight are
// bounded (1,000 frames held would take ten times the 100's).
TEST_F(VideoCli, MemoryDoesNotGrowWithTheNumberOfFrames) {
  MakeDepthVideo("short.mkv", 100, 320, 240);
  MakeDepthVideo("long.mkv", 1000, 320, 240);
  const long short_ = PeakKib({"-j", "4", "--seed", "1", "short.mkv", "-o", "a.mkv"}, dir_);
  const long long_ = PeakKib({"-j", "4", "--seed", "1", "long.mkv", "-o", "b.mkv"}, dir_);
  ASSERT_GT(short_, 0);
  ASSERT_GT(long_, 0);
  EXPECT_LT((double)long_, 1.5 * (double)short_) << short_ << " KiB, " << long_ << " KiB";
}

}  // namespace
}  // namespace clitest
