// Copyright 2026 The ZiveraOS Authors
// Measures code against a reference in the same run. Every kind runs once
// per round and the rounds follow one another, so a burst of other load on
// the machine hits the code and its reference alike. Each round keeps the
// time per iteration of its longest run (the shorter ones only find the
// iteration count); a kind's figure is its best round.

#ifndef BENCH_RATIO_HARNESS_H_
#define BENCH_RATIO_HARNESS_H_

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zivera::bench {

// Wall-clock time, or CPU time, which the load of other processes does not
// inflate: of the calling thread, or of the whole process when work runs on
// helper threads (a software GPU).
enum class Clock { kWall, kThreadCpu, kProcessCpu };

// Seconds on `clock`.
double Now(Clock clock);

// Runs `body` once per benchmark iteration; the seconds per iteration on
// `clock`, 0 when none ran or the body skipped the run with an error.
template <typename Body>
double TimeIterations(benchmark::State& state,
                      Body&& body,
                      Clock clock = Clock::kWall) {
  const double start = Now(clock);
  for (auto _ : state) {
    body();
  }
  const double seconds = Now(clock) - start;
  return state.iterations() > 0 && !state.error_occurred()
             ? seconds / static_cast<double>(state.iterations())
             : 0;
}

class RatioHarness {
 public:
  // One run of a kind: seconds per unit of work, 0 when it failed.
  using Kind = std::function<double(benchmark::State&)>;

  RatioHarness(int rounds, double min_time_seconds);

  // The kind's index. Kinds run in the order added, each for at least
  // `min_time_seconds` (0: the harness's).
  int Add(std::string name, Kind kind, double min_time_seconds = 0);
  // Registers every kind once per round (real time) and runs them all.
  void Run(int* argc, char** argv);

  // The fewest seconds per unit over the rounds; 0 when the kind never ran.
  double Best(int kind) const;
  // Best(measured) / Best(reference); 0 when either never ran.
  double Ratio(int measured, int reference) const;

 private:
  struct RoundResult {
    int64_t iterations = 0;
    double seconds = 0;
  };
  struct Entry {
    std::string name;
    Kind kind;
    double min_time_seconds;
    std::vector<RoundResult> rounds;
  };

  const int rounds_;
  const double min_time_seconds_;
  std::vector<Entry> entries_;
};

// The closing line scripts/bench collects: "ratio: <ratio>".
void PrintRatio(double ratio);

}  // namespace zivera::bench

#endif  // BENCH_RATIO_HARNESS_H_
