// A batch of large pictures under a memory budget: 15 colour PNGs of 8192 x 8192, each
// over half a gigabyte of buffers while it is rendered, on 15 jobs. The peak resident
// memory of the process (its own high-water mark, from wait4) under --memory 4G is held
// against that budget. The time of the batch under the default budget, where memory is
// plentiful, is held against the same batch with no bound in effect (--memory 1T): what the
// budget's bookkeeping costs when nothing has to wait.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "benches.h"
#include "pngs.h"
#include "runs.h"

namespace cli {

namespace fs = std::filesystem;

namespace {

constexpr int kPictures = 15;
constexpr int kSide = 8192;
// The budget as given on the command line and in MiB (G read as 2^30 bytes).
constexpr const char* kBudget = "4G";
constexpr long kBudgetMib = 4096;
constexpr double kPairsBudget = 90;

}  // namespace

void BenchMemory(const Setup& s) {
  const std::string dir = s.dir + "/memory";
  fs::create_directories(dir + "/in");
  fs::create_directories(dir + "/out");

  // A program that has no --memory refuses it as a usage error.
  Launch probe;
  probe.stages = {{s.render, "--memory", kBudget, "--builtin", "8x8", "-o", dir + "/probe.png"}};
  const Outcome tried = Run(probe);
  if (tried.status == "exit 2") {
    std::printf("RESULT cli_memory skipped: plexidoscope-render refuses --memory %s (exit 2)\n",
                kBudget);
    std::fflush(stdout);
    return;
  }
  if (!tried.ok) MustRun(probe);  // says why and ends the benchmark

  const std::string first = dir + "/in/big00.png";
  WriteColourBowl(first, kSide, kSide);
  std::vector<std::string> inputs = {first};
  for (int i = 1; i < kPictures; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/in/big%02d.png", i);
    fs::copy_file(first, dir + name, fs::copy_options::overwrite_existing);
    inputs.push_back(dir + name);
  }
  Launch defaulted;
  defaulted.stages = {{s.render, "--seed", "1", "--jobs", std::to_string(kPictures)}};
  defaulted.stages[0].insert(defaulted.stages[0].end(), inputs.begin(), inputs.end());
  defaulted.stages[0].insert(defaulted.stages[0].end(), {"-o", dir + "/out"});
  Launch budgeted = defaulted, unbudgeted = defaulted;
  budgeted.stages[0].insert(budgeted.stages[0].begin() + 1, {"--memory", kBudget});
  unbudgeted.stages[0].insert(unbudgeted.stages[0].begin() + 1, {"--memory", "1T"});

  // The peak under the budget, over a few runs; the first also warms the inputs' pages.
  std::vector<long> peaks, freePeaks;
  for (int i = 0; i < 3; ++i) peaks.push_back(MustRun(budgeted).maxRssKib);
  // One untimed pair: it tells how long a pair takes.
  const Outcome warm = MustRun(defaulted);
  const Outcome warmFree = MustRun(unbudgeted);
  freePeaks.push_back(warmFree.maxRssKib);
  const int pairs = PairsWithin(kPairsBudget, warm.seconds + warmFree.seconds, 5, 15);
  const bench::PairResult r = TimedPairs(
      [&] { return MustRun(defaulted).seconds; },
      [&] {
        const Outcome o = MustRun(unbudgeted);
        freePeaks.push_back(o.maxRssKib);
        return o.seconds;
      },
      pairs, 0);
  const double peakMib = (double)*std::max_element(peaks.begin(), peaks.end()) / 1024;
  const double freePeakMib = (double)*std::max_element(freePeaks.begin(), freePeaks.end()) / 1024;
  std::printf(
      "RESULT cli_memory pictures=%d side=%d budget_mib=%ld peak_mib=%.0f peak_ratio=%.3f "
      "free_peak_mib=%.0f ms=%.1f ref_ms=%.1f ratio=%.3f lo=%.3f hi=%.3f\n",
      kPictures, kSide, kBudgetMib, peakMib, peakMib / (double)kBudgetMib, freePeakMib, r.ms,
      r.ref_ms, r.ratio, r.lo, r.hi);
  std::fflush(stdout);
}

}  // namespace cli
