// Copyright 2026 The ZiveraOS Authors

#include "vendor/arcbridge/Backoff.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "base/logging.h"

namespace arc {

// The first attempt happens outside the loop, so an immediate success logs its own line, returns 0
// and never sleeps. Every later attempt is preceded by exactly one sleep.
int RetryWithBackoff(std::string_view label,
                     const std::function<bool()>& attempt,
                     const BackoffSleeper& sleep,
                     const BackoffRandom& random) {
  if (attempt()) {
    LOG(INFO) << label << ": connected on first attempt";
    return 0;
  }
  int retries = 0;
  int delay = kBackoffStartMs;
  do {
    ++retries;
    if (retries == 1) {
      LOG(INFO) << label << ": Chrome ARC bridge socket not ready; "
                << "retrying with " << kBackoffStartMs << "ms\u2192"
                << kBackoffCapMs << "ms backoff (\u00b1"
                << kBackoffJitterPercent << "% jitter)";
    } else if (retries % kBackoffProgressPeriod == 0) {
      LOG(INFO) << label << ": still waiting (" << retries
                << " attempts, current delay " << delay << "ms)";
    }
    // Jitter is 25 % of the current delay, truncated: a delay of 250 gives 62, so the sleep lies
    // in 188..312; at the cap, 4000 gives 1000. std::max keeps the sleep at 1 ms or more.
    const int jitter =
        static_cast<int>(delay * (kBackoffJitterPercent / 100.0));
    int sleep_ms = delay;
    if (jitter >= 1)
      sleep_ms = std::max(delay + random(-jitter, jitter), 1);
    sleep(sleep_ms);
    // The delay grows after the sleep, so the sequence is 250, 500, 1000, 2000, 4000, 4000, … The
    // progress line reports this value before jitter.
    delay = std::min(2 * delay, kBackoffCapMs);
  } while (!attempt());
  LOG(INFO) << label << ": connected after " << retries << " retr"
            << (retries == 1 ? "y" : "ies");
  return retries;
}

void SleepMilliseconds(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int DrawUniform(int lo, int hi) {
  // Each thread seeds its own engine once, on its first call, from a single /dev/urandom draw.
  thread_local std::mt19937 engine([] {
    std::random_device device("/dev/urandom");
    return device();
  }());
  return std::uniform_int_distribution<int>(lo, hi)(engine);
}

}  // namespace arc
