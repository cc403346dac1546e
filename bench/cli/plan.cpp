// Many small inputs at once: what the program does before its first picture, and whether
// the work of a run grows with its inputs alone. The same jobs given in ten runs of a tenth
// each are the reference: any cost that grows faster than the number of inputs (comparing
// every output with every input, say) shows as a ratio above one, and start-up costs, paid
// ten times there, only lower it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "benches.h"
#include "pngs.h"
#include "runs.h"

namespace cli {

namespace fs = std::filesystem;

namespace {

constexpr int kBatches = 10;
// A run longer than this is stopped: the figures would take the benchmark hours.
constexpr double kDeadline = 180;
// What the timed pairs may take together.
constexpr double kPairsBudget = 60;

void Empty(const std::string& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
}

}  // namespace

void BenchPlan(const Setup& s) {
  const int n = s.planInputs;
  const std::string dir = s.dir + "/plan";
  const std::string out = dir + "/out";
  fs::create_directories(dir + "/in");
  WriteGreyBowl(dir + "/small.png", 64, 64, 0);
  std::ifstream small(dir + "/small.png", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(small)),
                          std::istreambuf_iterator<char>());

  // Copies, not links: every input a file of its own, as a folder of renders would be.
  std::vector<std::string> lists(kBatches);
  std::string whole;
  for (int i = 0; i < n; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/in/p%06d.png", i);
    std::ofstream(dir + name, std::ios::binary) << bytes;
    whole += dir + name + "\n";
    lists[(size_t)i * kBatches / (size_t)n] += dir + name + "\n";
  }
  std::ofstream(dir + "/whole") << whole;
  std::vector<Launch> batches(kBatches);
  for (int b = 0; b < kBatches; ++b) {
    const std::string list = dir + "/batch" + std::to_string(b);
    std::ofstream(list) << lists[b];
    batches[b].stages = {{s.render, "-v", "--seed", "1", "--files-from", list, "-o", out}};
    batches[b].deadline = kDeadline;
  }
  Launch all;
  all.stages = {{s.render, "-v", "--seed", "1", "--files-from", dir + "/whole", "-o", out}};
  all.deadline = kDeadline;
  // The first picture is seen either way: renamed into the folder, or said by -v.
  all.watchFolder = out;
  all.watchLine = " -> ";

  // One run first, untimed, with the deadline: it also warms the inputs' pages.
  Empty(out);
  const Outcome probe = Run(all);
  if (probe.timedOut) {
    char first[64] = "no picture by then";
    if (probe.firstSeconds >= 0)
      std::snprintf(first, sizeof first, "first picture at %.2f s", probe.firstSeconds);
    std::printf("RESULT cli_plan inputs=%d stopped: one run took longer than %.0f s (%s)\n", n,
                kDeadline, first);
    std::fflush(stdout);
    return;
  }
  if (!probe.ok) MustRun(all);  // says why and ends the benchmark

  std::vector<double> firsts;
  auto whole_run = [&] {
    Empty(out);
    const Outcome o = MustRun(all);
    firsts.push_back(o.firstSeconds);
    return o.seconds;
  };
  auto in_batches = [&] {
    Empty(out);
    double seconds = 0;
    for (const Launch& b : batches) seconds += MustRun(b).seconds;
    return seconds;
  };
  const int pairs = PairsWithin(kPairsBudget, 2.2 * probe.seconds, 5, 15);
  const bench::PairResult r = TimedPairs(whole_run, in_batches, pairs, 0);
  std::printf(
      "RESULT cli_plan inputs=%d first_s=%.3f first_max_s=%.3f ms=%.1f ref_ms=%.1f ratio=%.3f "
      "lo=%.3f hi=%.3f\n",
      n, bench::Percentile(firsts, 0.5), *std::max_element(firsts.begin(), firsts.end()), r.ms,
      r.ref_ms, r.ratio, r.lo, r.hi);
  std::fflush(stdout);
}

}  // namespace cli
