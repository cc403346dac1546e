// plexidoscope-render as a user runs it against Netpbm's stereogram pipeline run the same
// way: both start their processes straight from here, as a shell would, so neither pays for
// a shell of the benchmark's.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "benches.h"
#include "pngs.h"
#include "runs.h"

namespace cli {

namespace fs = std::filesystem;

namespace {

const Words kPamStereogram = {"pamstereogram", "-blackandwhite", "-randomseed=1"};

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The size of our PNG against zlib's default level on the same pixels.
void PrintSize(const std::string& path) {
  const std::string ours = Slurp(path);
  int w = 0, h = 0, type = 0;
  std::string raw;
  if (!Unfiltered(ours, &w, &h, &type, &raw)) {
    std::fprintf(stderr, "bench_cli: cannot read back %s\n", path.c_str());
    std::exit(1);
  }
  const std::string ref = Png(w, h, type, raw, Z_DEFAULT_COMPRESSION);
  std::printf("RESULT cli_size bytes=%zu ref_bytes=%zu ratio=%.3f\n", ours.size(), ref.size(),
              (double)ours.size() / (double)ref.size());
  std::fflush(stdout);
}

}  // namespace

void BenchSingle(const Setup& s) {
  const std::string dir = s.dir + "/single";
  fs::create_directories(dir);
  const std::string depth = dir + "/bowl.png";
  WriteGreyBowl(depth, 2048, 2048, 0);

  Launch ours;
  ours.stages = {{s.render, "--seed", "1", depth, "-o", dir + "/ours.png"}};
  Launch peer;
  peer.stages = {{"pngtopam", depth}, kPamStereogram, {"pamtopng"}};
  peer.output = dir + "/peer.png";
  PrintAgainstPeer("cli_single", TimedPairs([&] { return MustRun(ours).seconds; },
                                            [&] { return MustRun(peer).seconds; }, 21, 2));
  PrintSize(dir + "/ours.png");
}

void BenchBatch(const Setup& s) {
  const std::string dir = s.dir + "/batch";
  fs::create_directories(dir + "/in");
  fs::create_directories(dir + "/ours");
  fs::create_directories(dir + "/peer");
  const int frames = 64;
  std::string list;
  for (int i = 0; i < frames; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/in/frame%02d.png", i);
    WriteGreyBowl(dir + name, 1024, 1024, i);
    list += dir + name + "\n";
  }
  std::ofstream(dir + "/list") << list;

  Launch ours;
  ours.stages = {{s.render, "--seed", "1", "--files-from", dir + "/list", "-o", dir + "/ours"}};
  // What a user types to run the pipeline on every core: one shell per file, as many at
  // once as there are cores.
  Launch peer;
  peer.stages = {{"xargs", "-P", std::to_string(s.cores), "-n", "1", "sh", "-c",
                  "pngtopam \"$1\" | pamstereogram -blackandwhite -randomseed=1 | pamtopng > " +
                      dir + "/peer/\"${1##*/}\"",
                  "peer"}};
  peer.input = dir + "/list";
  char label[64];
  std::snprintf(label, sizeof label, "cli_batch frames=%d cores=%d", frames, s.cores);
  PrintAgainstPeer(label, TimedPairs([&] { return MustRun(ours).seconds; },
                                     [&] { return MustRun(peer).seconds; }, 15, 1));
}

}  // namespace cli
