#ifndef BENCH_ROUND_TIMES_H_
#define BENCH_ROUND_TIMES_H_

#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

// Times of benchmarks run in alternating rounds, so that a burst of load
// elsewhere hits every side alike. Each round keeps the time per iteration
// of its longest run (the shorter ones only find the iteration count); a
// kind's figure is its best round. Times are CPU time, which the load of
// other processes on the machine does not inflate: of the calling thread,
// or of the whole process when work runs on helper threads (a software GPU).
class RoundTimes {
 public:
  enum class Clock { kThreadCpu, kProcessCpu };

  RoundTimes(int rounds, int kinds, Clock clock)
      : rounds_(rounds),
        kinds_(kinds),
        clock_(clock == Clock::kThreadCpu ? CLOCK_THREAD_CPUTIME_ID
                                          : CLOCK_PROCESS_CPUTIME_ID),
        seconds_(rounds * kinds),
        iterations_(rounds * kinds) {}

  // Registers `run(state, round, kind)` as "<names[kind]>/round:<round>"
  // for every round and kind, rounds outermost, timed in milliseconds.
  template <typename Run>
  void Register(const char* const* names, Run run) {
    for (int round = 0; round < rounds_; ++round) {
      for (int kind = 0; kind < kinds_; ++kind) {
        benchmark::RegisterBenchmark(
            (std::string(names[kind]) + "/round:" + std::to_string(round))
                .c_str(),
            [run, round, kind](benchmark::State& state) {
              run(state, round, kind);
            })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
      }
    }
  }

  double Now() const {
    timespec now;
    clock_gettime(clock_, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
  }

  void Record(int round, int kind, int64_t iterations, double seconds) {
    const int at = round * kinds_ + kind;
    if (iterations >= iterations_[at]) {
      iterations_[at] = iterations;
      seconds_[at] = seconds / static_cast<double>(iterations);
    }
  }

  // Seconds per iteration; 0 when the kind never ran.
  double Best(int kind) const {
    double best = 0;
    for (size_t at = kind; at < seconds_.size(); at += kinds_) {
      if (seconds_[at] > 0 && (best == 0 || seconds_[at] < best))
        best = seconds_[at];
    }
    return best;
  }

 private:
  const int rounds_;
  const int kinds_;
  const clockid_t clock_;
  std::vector<double> seconds_;
  std::vector<int64_t> iterations_;
};

#endif  // BENCH_ROUND_TIMES_H_
