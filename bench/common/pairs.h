// Timing by interleaved pairs: work, reference, work, reference, ... so that a change in
// the machine's state (another process, a frequency step, a cache flushed) falls on both
// sides of a pair alike. The figure is the median of the per-pair ratios; lo and hi are
// their 25th and 75th percentiles.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace bench {

struct PairResult {
  double ms = 0;      // median time of one work run
  double ref_ms = 0;  // median time of one reference run
  double ratio = 0;   // median of the per-pair ratios work / reference
  double lo = 0;      // 25th percentile of the pair ratios
  double hi = 0;      // 75th percentile of the pair ratios
};

inline double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double pos = q * (double)(v.size() - 1);
  const size_t i = (size_t)pos;
  const double f = pos - (double)i;
  return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

// The figures of timed pairs: the medians of each side's times and of the pair ratios, and
// the ratios' quartiles. For loops that time their pairs themselves (with untimed steps
// between them, which TimePairs would time too).
inline PairResult Summarise(const std::vector<double>& work, const std::vector<double>& ref,
                            const std::vector<double>& ratios) {
  PairResult res;
  res.ms = Percentile(work, 0.5);
  res.ref_ms = Percentile(ref, 0.5);
  res.ratio = Percentile(ratios, 0.5);
  res.lo = Percentile(ratios, 0.25);
  res.hi = Percentile(ratios, 0.75);
  return res;
}

// Times `work` and `reference` in `pairs` interleaved pairs after `warmup` untimed pairs.
// Each side may run its body `inner` times per timed sample, for bodies too short to time
// alone; the times reported are per single run.
template <typename Work, typename Ref>
PairResult TimePairs(Work&& work, Ref&& reference, int pairs = 31, int warmup = 3,
                     int inner = 1) {
  using Clock = std::chrono::steady_clock;
  if (pairs < 15) pairs = 15;
  auto once = [inner](auto& f) {
    const auto t0 = Clock::now();
    for (int i = 0; i < inner; ++i) f();
    const auto t1 = Clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count() / inner;
  };
  for (int i = 0; i < warmup; ++i) {
    once(work);
    once(reference);
  }
  std::vector<double> w, r, q;
  w.reserve(pairs);
  r.reserve(pairs);
  q.reserve(pairs);
  for (int i = 0; i < pairs; ++i) {
    // Strictly work, reference, work, reference: every run follows a run of the other side.
    // Flipping the order within pairs would put two runs of one side back to back, and on a
    // machine where a run after its own side is slower that splits the pair ratios into two
    // groups whose median wanders between them.
    const double a = once(work);
    const double b = once(reference);
    w.push_back(a);
    r.push_back(b);
    q.push_back(b > 0 ? a / b : 0);
  }
  return Summarise(w, r, q);
}

// Prints "RESULT <label> ms=... ref_ms=... ratio=... lo=... hi=..." and flushes.
inline void PrintPairs(const char* label, const PairResult& r, int ms_digits = 3) {
  std::printf("RESULT %s ms=%.*f ref_ms=%.*f ratio=%.3f lo=%.3f hi=%.3f\n", label, ms_digits,
              r.ms, ms_digits, r.ref_ms, r.ratio, r.lo, r.hi);
  std::fflush(stdout);
}

}  // namespace bench
