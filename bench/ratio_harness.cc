// Copyright 2026 The ZiveraOS Authors

#include "bench/ratio_harness.h"

#include <time.h>

#include <cstdio>
#include <utility>

namespace zivera::bench {

// Maps the choice onto a POSIX clock: kWall reads CLOCK_MONOTONIC, which changes to the system
// time do not move, and every value other than kWall and kThreadCpu falls through to process CPU
// time.
double Now(Clock clock) {
  const clockid_t id = clock == Clock::kWall        ? CLOCK_MONOTONIC
                       : clock == Clock::kThreadCpu ? CLOCK_THREAD_CPUTIME_ID
                                                    : CLOCK_PROCESS_CPUTIME_ID;
  timespec now;
  clock_gettime(id, &now);
  // Folds both fields into one count of seconds, e.g. tv_sec 12 and tv_nsec 250000000 give 12.25.
  return static_cast<double>(now.tv_sec) +
         static_cast<double>(now.tv_nsec) * 1e-9;
}

RatioHarness::RatioHarness(int rounds, double min_time_seconds)
    : rounds_(rounds), min_time_seconds_(min_time_seconds) {}

int RatioHarness::Add(std::string name, Kind kind, double min_time_seconds) {
  // A minimum time of zero or less takes the harness default. Each entry gets one zeroed
  // RoundResult per round up front, so the lambdas in Run only index rounds[round] and never grow
  // the vector.
  entries_.push_back(
      {std::move(name), std::move(kind),
       min_time_seconds > 0 ? min_time_seconds : min_time_seconds_,
       std::vector<RoundResult>(rounds_)});
  return static_cast<int>(entries_.size()) - 1;
}

void RatioHarness::Run(int* argc, char** argv) {
  for (int round = 0; round < rounds_; ++round) {
    for (Entry& entry : entries_) {
      benchmark::RegisterBenchmark(
          (entry.name + "/round:" + std::to_string(round)).c_str(),
          [&entry, round](benchmark::State& state) {
            // The library calls this body several times for one registration, with growing
            // iteration counts. The >= test lets the last and longest run overwrite the probes
            // before it, e.g. 1, then 100, then 10000 iterations. A body that returns 0 leaves the
            // slot as it was.
            const double seconds = entry.kind(state);
            RoundResult& result = entry.rounds[round];
            if (seconds > 0 && state.iterations() >= result.iterations) {
              result = {state.iterations(), seconds};
            }
          })
          ->UseRealTime()
          ->MinTime(entry.min_time_seconds);
    }
  }
  // Flags such as a filter can leave kinds unrun; their rounds stay zero, and Best reports 0 for
  // them.
  benchmark::Initialize(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}

double RatioHarness::Best(int kind) const {
  double best = 0;
  // `kind` must be an index returned by Add; it is not range-checked. For rounds 2.0e-3, 0 and
  // 1.8e-3, the zero is skipped and the result is 1.8e-3.
  for (const RoundResult& result : entries_[static_cast<size_t>(kind)].rounds) {
    if (result.seconds > 0 && (best == 0 || result.seconds < best)) {
      best = result.seconds;
    }
  }
  return best;
}

double RatioHarness::Ratio(int measured, int reference) const {
  const double a = Best(measured);
  const double b = Best(reference);
  // For a = 3e-3 and b = 2e-3 the result is 1.5.
  return a > 0 && b > 0 ? a / b : 0;
}

void PrintRatio(double ratio) {
  if (ratio > 0) {
    std::printf("ratio: %.3f\n", ratio);
  }
  // The flush happens even when nothing is printed, so earlier output reaches a pipe before the
  // process exits.
  std::fflush(stdout);
}

}  // namespace zivera::bench
