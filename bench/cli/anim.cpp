// Animations: a 1920 x 1080 depth video of 240 frames (a disc moving over a ramp), made here
// with the video module, rendered to H.264 by the program against what a user builds today
// from the peers (ffmpeg extracts the frames, pamstereogram draws them on every core, ffmpeg
// encodes them with the same codec settings); and against the encoder alone, encoding the
// same pictures from memory.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "DepthConversion.h"
#include "benches.h"
#include "draw.h"
#include "frame_pipeline.h"
#include "image_io.h"
#include "runs.h"
#include "video.h"

namespace cli {

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kFrames = 240, kRate = 24;
// The encoder's settings on both sides: the module's H.264 defaults.
const char kPeerEncoder[] = "-c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p";

class FileSink : public video::Sink {
 public:
  explicit FileSink(const std::string& path) : out_(path, std::ios::binary | std::ios::trunc) {}
  int Write(const void* data, size_t n) override {
    out_.write(static_cast<const char*>(data), (std::streamsize)n);
    return out_ ? 0 : 5;
  }
  int Seek(int64_t offset, int whence, int64_t* position) override {
    out_.seekp(offset, whence == 0 ? std::ios::beg : whence == 1 ? std::ios::cur : std::ios::end);
    *position = (int64_t)out_.tellp();
    return out_ ? 0 : 22;
  }

 private:
  std::ofstream out_;
};

// Bytes counted and dropped: the encoder's output costs nothing to store.
class NullSink : public video::Sink {
 public:
  int Write(const void*, size_t n) override {
    at_ += (int64_t)n;
    end_ = std::max(end_, at_);
    return 0;
  }
  int Seek(int64_t offset, int whence, int64_t* position) override {
    at_ = whence == 0 ? offset : whence == 1 ? at_ + offset : end_ + offset;
    *position = at_;
    return 0;
  }

 private:
  int64_t at_ = 0, end_ = 0;
};

[[noreturn]] void Stop(const std::string& why) {
  std::fprintf(stderr, "bench_cli: %s\n", why.c_str());
  std::exit(1);
}

const video::Module& Module() {
  std::string reason;
  const video::Module* m = video::LoadVideoModule(&reason);
  if (m == nullptr) Stop("no video module: " + reason);
  return *m;
}

// Frame i's depth: a ramp from far at the left to near at the right, and a disc of depth
// 230 crossing it, rows bottom-up as the writer takes them.
void DepthFrame(int i, std::vector<uint32_t>* px) {
  px->resize((size_t)kWidth * kHeight);
  const double cx = 300 + (kWidth - 600) * (double)i / (kFrames - 1), cy = kHeight / 2.0;
  const double r = kHeight / 4.0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double dx = x - cx, dy = y - cy;
      const uint32_t g = dx * dx + dy * dy < r * r ? 230u : (uint32_t)(40 + 120 * x / kWidth);
      (*px)[(size_t)y * kWidth + x] = g * 0x010101u;
    }
  }
}

void MakeDepthVideo(const std::string& path) {
  FileSink sink(path);
  video::WriterSettings w;
  w.container = video::Container::kMp4;
  w.width = kWidth;
  w.height = kHeight;
  w.rate = {kRate, 1};
  w.quality = 16;
  std::string warning, reason;
  std::unique_ptr<video::Writer> writer = Module().openWriter(w, &sink, &warning, &reason);
  if (!writer) Stop("cannot write the depth video: " + reason);
  std::vector<uint32_t> px;
  for (int i = 0; i < kFrames; ++i) {
    DepthFrame(i, &px);
    if (!writer->Write(px.data(), &reason)) Stop("cannot write the depth video: " + reason);
  }
  if (!writer->Finish(&reason)) Stop("cannot write the depth video: " + reason);
}

// The program's pictures of every frame, drawn in memory as its pipeline draws them.
std::vector<render::Picture> OurPictures(const std::string& depthVideo, render::Motion motion) {
  std::string reason;
  if (!render::StartImageLayer(&reason)) Stop(reason);
  std::unique_ptr<video::Reader> reader = Module().openReader(depthVideo, &reason);
  if (!reader) Stop("cannot read the depth video: " + reason);
  render::DrawOptions draw;
  draw.seed = 1;
  draw.seeded = true;
  draw.dots = render::Dots::kBlackWhite;
  std::vector<render::Picture> pictures;
  video::Frame frame;
  render::DepthMap depth;
  for (int64_t n = 1; reader->Next(&frame, &reason) == video::Reader::kFrame; ++n) {
    depth.width = frame.width;
    depth.height = frame.height;
    depth.pixels.Resize((size_t)frame.width * frame.height);
    DepthFromArgbRows(frame.argb.data(), (ptrdiff_t)frame.width * 4, frame.width, frame.height,
                      depth.pixels.data());
    pictures.emplace_back();
    render::DrawStereogram(depth, render::FrameDrawOptions(draw, motion, n), nullptr,
                           &pictures.back(), 1);
  }
  if ((int)pictures.size() != kFrames) Stop("the depth video reads back short");
  return pictures;
}

double EncodeAlone(const std::vector<render::Picture>& pictures) {
  const auto t0 = std::chrono::steady_clock::now();
  NullSink sink;
  video::WriterSettings w;
  w.container = video::Container::kMp4;
  w.width = pictures[0].width;
  w.height = pictures[0].height;
  w.rate = {kRate, 1};
  w.expectedFrames = (int64_t)pictures.size();  // as the program tells its encoder
  std::string warning, reason;
  std::unique_ptr<video::Writer> writer = Module().openWriter(w, &sink, &warning, &reason);
  if (!writer) Stop(reason);
  for (const render::Picture& p : pictures)
    if (!writer->Write(p.pixels.data(), &reason)) Stop(reason);
  if (!writer->Finish(&reason)) Stop(reason);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

void BenchAnimation(const Setup& s) {
  if (std::system("command -v ffmpeg > /dev/null") != 0) Stop("ffmpeg is missing (scripts/setup-deps)");
  const std::string dir = s.dir + "/anim";
  fs::create_directories(dir);
  const std::string depth = dir + "/depth.mp4";
  MakeDepthVideo(depth);

  // The peers' pipeline as a user types it, the frames as Netpbm files between the steps:
  // fresh dots give each frame a seed of its own, as our fresh motion does; stable ones one
  // seed for all.
  const auto peerScript = [&](bool fresh) {
    const std::string seed = fresh ? "$(expr $(basename \"$0\" .pgm) + 0)" : "1";
    return "set -e; rm -rf \"$1/frames\" \"$1/drawn\"; mkdir \"$1/frames\" \"$1/drawn\"; "
           "ffmpeg -v error -y -i \"$1/depth.mp4\" -pix_fmt gray \"$1/frames/%05d.pgm\"; "
           "cd \"$1/frames\"; ls | xargs -P " +
           std::to_string(s.cores) +
           " -n 1 sh -c 'pamstereogram -blackandwhite -randomseed=" + seed +
           " \"$0\" > ../drawn/\"$0\"'; "
           "ffmpeg -v error -y -framerate " +
           std::to_string(kRate) + " -i \"$1/drawn/%05d.pgm\" " + kPeerEncoder +
           " \"$1/peer.mp4\"";
  };

  double sizes[2] = {0, 0};
  for (render::Motion motion : {render::Motion::kFresh, render::Motion::kStable}) {
    const bool fresh = motion == render::Motion::kFresh;
    const std::string out = dir + (fresh ? "/fresh.mp4" : "/stable.mp4");
    Launch peer;
    peer.stages = {{"sh", "-c", peerScript(fresh), "peer", dir}};
    Launch ours;
    ours.stages = {{s.render, "--seed", "1", "--dots", "bw", "--motion",
                    fresh ? "fresh" : "stable", depth, "-o", out}};
    const bench::PairResult r = TimedPairs([&] { return MustRun(ours).seconds; },
                                           [&] { return MustRun(peer).seconds; }, 3, 1);
    std::printf("RESULT anim_1080p motion=%s frames=%d fps=%.1f peer_fps=%.1f ratio=%.3f "
                "lo=%.3f hi=%.3f speedup=%.2f\n",
                fresh ? "fresh" : "stable", kFrames, kFrames / (r.ms / 1000),
                kFrames / (r.ref_ms / 1000), r.ratio, r.lo, r.hi, r.ratio > 0 ? 1 / r.ratio : 0);
    std::fflush(stdout);
    sizes[fresh ? 0 : 1] = (double)fs::file_size(out);

    if (fresh) {
      const std::vector<render::Picture> pictures = OurPictures(depth, motion);
      const bench::PairResult o = TimedPairs([&] { return MustRun(ours).seconds; },
                                             [&] { return EncodeAlone(pictures); }, 5, 1);
      std::printf("RESULT anim_overhead frames=%d ms=%.1f encoder_ms=%.1f ratio=%.3f lo=%.3f "
                  "hi=%.3f\n",
                  kFrames, o.ms, o.ref_ms, o.ratio, o.lo, o.hi);
      std::fflush(stdout);
    }
  }
  std::printf("RESULT anim_bitrate stable_bytes=%.0f fresh_bytes=%.0f ratio=%.3f\n", sizes[1],
              sizes[0], sizes[1] / sizes[0]);
  std::fflush(stdout);
}

}  // namespace cli
