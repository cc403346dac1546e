/*
 * Runs launches that have to succeed and turns repeated timings of two rivals into the figures a
 * RESULT line prints.
 */
#include "runs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace cli {

// Exits instead of returning a failure, so callers can use the times unchecked; exit also runs the
// handler that removes the scratch folder.
Outcome MustRun(const Launch& launch) {
  Outcome o = Run(launch);
  if (!o.ok) {
    std::fprintf(stderr, "bench_cli: failed (%s): %s\n%s\n", o.status.c_str(),
                 Describe(launch).c_str(), o.errorTail.c_str());
    std::exit(1);
  }
  return o;
}

bench::PairResult TimedPairs(const std::function<double()>& work,
                             const std::function<double()>& reference, int pairs, int warmup) {
  for (int i = 0; i < warmup; ++i) {
    work();
    reference();
  }
  std::vector<double> w, r, q;
  for (int i = 0; i < pairs; ++i) {
    // The two sides run back to back, so a slow spell of the machine tends to touch both and
    // mostly cancels in their ratio.
    const double a = work() * 1000, b = reference() * 1000;
    w.push_back(a);
    r.push_back(b);
    q.push_back(b > 0 ? a / b : 0);
  }
  return bench::Summarise(w, r, q);
}

// The least count wins over the budget: 90 s allows 11 pairs of 8 s, but pairs of 40 s still run 5
// times if least is 5.
int PairsWithin(double budgetSeconds, double pairSeconds, int least, int most) {
  const double fit = pairSeconds > 0 ? budgetSeconds / pairSeconds : most;
  return (int)std::max<double>(least, std::min<double>(most, fit));
}

void PrintAgainstPeer(const std::string& label, const bench::PairResult& r) {
  std::printf("RESULT %s ms=%.1f peer_ms=%.1f ratio=%.3f lo=%.3f hi=%.3f speedup=%.2f\n",
              label.c_str(), r.ms, r.ref_ms, r.ratio, r.lo, r.hi, r.ratio > 0 ? 1 / r.ratio : 0);
  std::fflush(stdout);
}

}  // namespace cli
