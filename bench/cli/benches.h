// The measurements of bench_cli, each printing its RESULT lines.
#pragma once

#include <string>

namespace cli {

struct Setup {
  std::string dir;     // this run's scratch folder (each benchmark makes its own inside)
  std::string render;  // the plexidoscope-render program
  int cores = 1;       // the machine's cores, as the program counts them for its jobs
  int planInputs = 10000;
};

// cli_single (one 2048 x 2048 depth PNG against Netpbm's pipeline) and cli_size (that PNG's
// size against zlib's default level on the same pixels).
void BenchSingle(const Setup& setup);

// cli_batch: 64 depth PNGs of 1024 x 1024 into a folder, on every core, against Netpbm's
// pipeline run by xargs on every core.
void BenchBatch(const Setup& setup);

// cli_plan: many small inputs into an empty folder: the time to the first picture, and the
// whole run against the same jobs given in ten runs.
void BenchPlan(const Setup& setup);

// cli_memory: 15 large colour PNGs under --memory: the peak resident memory against the
// budget, and the time against the same run without a budget.
void BenchMemory(const Setup& setup);

// anim_1080p (a 240-frame 1080p depth video to H.264, fresh and stable motion, against the
// peers' pipeline of ffmpeg, pamstereogram and ffmpeg), anim_overhead (the whole run against
// the encoder alone on the same pictures) and anim_bitrate (stable's size against fresh's).
void BenchAnimation(const Setup& setup);

}  // namespace cli
