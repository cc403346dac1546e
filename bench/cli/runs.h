// The benchmark's runs of whole programs: run or stop the benchmark with the reason, time
// pairs of runs, and print their figures.
#pragma once

#include <functional>
#include <string>

#include "child.h"
#include "pairs.h"

namespace cli {

// Runs the launch; when it fails, prints the command, its status and the end of its
// standard error, and ends the benchmark with status 1.
Outcome MustRun(const Launch& launch);

// Interleaved pairs of runs, as pairs.h times them: `warmup` untimed pairs, then `pairs`
// timed ones, strictly work, reference, work, ... Each side does its own untimed preparation
// and returns the seconds of its timed part. Times in the result are in milliseconds.
bench::PairResult TimedPairs(const std::function<double()>& work,
                             const std::function<double()>& reference, int pairs, int warmup);

// How many timed pairs fit `budgetSeconds` when one pair takes `pairSeconds`, within
// [least, most].
int PairsWithin(double budgetSeconds, double pairSeconds, int least, int most);

// "RESULT <label> ms=.. peer_ms=.. ratio=.. lo=.. hi=.. speedup=..": the ratio is ours over
// the peer's (its quartiles with it), the speedup its inverse.
void PrintAgainstPeer(const std::string& label, const bench::PairResult& r);

}  // namespace cli
