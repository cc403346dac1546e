// plexidoscope-render as a user runs it, whole processes timed from here:
//
//   RESULT cli_single ms=<ours> peer_ms=<Netpbm> ratio=<ours/peer> lo=.. hi=.. speedup=..
//   RESULT cli_size bytes=<ours> ref_bytes=<zlib> ratio=<ours/zlib>
//   RESULT cli_batch frames=64 cores=<n> ms=.. peer_ms=.. ratio=.. lo=.. hi=.. speedup=..
//   RESULT cli_plan inputs=<n> first_s=<to the first picture> ... ratio=<whole/ten runs> ..
//   RESULT cli_memory ... budget_mib=.. peak_mib=.. peak_ratio=.. ratio=<budgeted/not> ..
//
// Ratios are medians of per-pair ratios from interleaved pairs (pairs.h); lo and hi are
// their quartiles.
//
//   RESULT anim_1080p motion=fresh|stable fps=.. peer_fps=.. ratio=.. speedup=..
//   RESULT anim_overhead ms=<whole run> encoder_ms=<the encoder alone> ratio=..
//   RESULT anim_bitrate stable_bytes=.. fresh_bytes=.. ratio=<stable/fresh>
//
//   bench_cli [--plan-inputs N] [--only single,batch,plan,memory,anim]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "benches.h"

namespace fs = std::filesystem;

namespace {

std::string g_scratch;

void RemoveScratch() {
  std::error_code ec;
  if (!g_scratch.empty()) fs::remove_all(g_scratch, ec);
}

int Usage() {
  std::fprintf(stderr, "usage: bench_cli [--plan-inputs N] [--only single,batch,plan,memory,anim]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  cli::Setup setup;
  std::string only = "single,batch,plan,memory,anim";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--plan-inputs" && i + 1 < argc) {
      setup.planInputs = std::atoi(argv[++i]);
      if (setup.planInputs < 10) return Usage();
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else {
      return Usage();
    }
  }
  auto chosen = [&only](const char* name) {
    return ("," + only + ",").find("," + std::string(name) + ",") != std::string::npos;
  };
  if (std::system("command -v pamstereogram pngtopam pamtopng xargs > /dev/null") != 0) {
    std::fprintf(stderr, "bench_cli: Netpbm's programs are missing (scripts/setup-deps)\n");
    return 1;
  }
  setup.render = PLX_RENDER_BIN;
  setup.cores = (int)std::thread::hardware_concurrency();
  if (setup.cores < 1) setup.cores = 1;
  g_scratch = (fs::temp_directory_path() / ("plx-bench-cli-" + std::to_string(getpid()))).string();
  setup.dir = g_scratch;
  RemoveScratch();
  fs::create_directories(setup.dir);
  std::atexit(RemoveScratch);

  if (chosen("single")) cli::BenchSingle(setup);
  if (chosen("batch")) cli::BenchBatch(setup);
  if (chosen("plan")) cli::BenchPlan(setup);
  if (chosen("memory")) cli::BenchMemory(setup);
  if (chosen("anim")) cli::BenchAnimation(setup);
  return 0;
}
