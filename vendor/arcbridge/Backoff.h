// Copyright 2026 The ZiveraOS Authors
// The reconnect policy of the bridge: exponential backoff with jitter.

#ifndef VENDOR_ARCBRIDGE_BACKOFF_H_
#define VENDOR_ARCBRIDGE_BACKOFF_H_

#include <functional>
#include <string_view>

namespace arc {

inline constexpr int kBackoffStartMs = 250;
inline constexpr int kBackoffCapMs = 4000;
inline constexpr int kBackoffJitterPercent = 25;
inline constexpr int kBackoffProgressPeriod = 60;

// Sleeps the given number of milliseconds.
using BackoffSleeper = std::function<void(int milliseconds)>;
// Draws uniformly from the integers lo..hi, both included.
using BackoffRandom = std::function<int(int lo, int hi)>;

// Calls |attempt| until it returns true, sleeping 250, 500, 1000, 2000, then
// 4000 ms (each ±25 %, at least 1 ms) between calls. Log lines start with
// |label|. Returns the number of retries (0 when the first call succeeded).
int RetryWithBackoff(std::string_view label,
                     const std::function<bool()>& attempt,
                     const BackoffSleeper& sleep,
                     const BackoffRandom& random);

// The real sleeper and random source: a per-thread MT19937 seeded from
// /dev/urandom on its first use.
void SleepMilliseconds(int milliseconds);
int DrawUniform(int lo, int hi);

}  // namespace arc

#endif  // VENDOR_ARCBRIDGE_BACKOFF_H_
