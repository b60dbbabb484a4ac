/*
 * Reads the POSIX clocks as microsecond counts and converts TimeDelta to and from timespec,
 * truncating sub-microsecond parts.
 */
#include "base/time/time.h"

#include <ostream>

namespace base {
namespace {

int64_t ClockMicroseconds(clockid_t clock) {
  timespec ts = {};
  clock_gettime(clock, &ts);
  // Nanoseconds are truncated: tv_sec 2 and tv_nsec 1999 give 2000001.
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

TimeDelta TimeDelta::FromTimeSpec(const timespec& ts) {
  return Seconds(static_cast<int64_t>(ts.tv_sec)) +
         Microseconds(static_cast<int64_t>(ts.tv_nsec / 1000));
}

timespec TimeDelta::ToTimeSpec() const {
  // Zero and negative deltas, Min() included, become an all-zero timespec.
  if (us_ <= 0)
    return timespec{};
  timespec ts;
  ts.tv_sec = static_cast<time_t>(us_ / 1000000);
  // For 1500000 us this gives tv_sec 1 and tv_nsec 500000000.
  ts.tv_nsec = static_cast<long>((us_ % 1000000) * 1000);
  return ts;
}

std::ostream& operator<<(std::ostream& os, TimeDelta delta) {
  return os << delta.InSecondsF() << " s";
}

TimeTicks TimeTicks::Now() {
  return TimeTicks(ClockMicroseconds(CLOCK_MONOTONIC));
}

Time Time::Now() {
  return Time(ClockMicroseconds(CLOCK_REALTIME));
}

}  // namespace base
