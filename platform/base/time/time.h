/*
 * Three value types each hold one int64_t microsecond count: TimeDelta for spans, TimeTicks for
 * monotonic points and Time for wall-clock points since the Unix epoch. TimeTicks and Time do
 * their arithmetic by wrapping their counts in TimeDelta, so they share its saturating add and
 * subtract, with Max() and Min() acting as infinities. The unit helpers clamp floating input
 * before the cast and saturate integer input through multiplication.
 */
#ifndef BASE_TIME_TIME_H_
#define BASE_TIME_TIME_H_

#include <stdint.h>
#include <time.h>

#include <compare>
#include <concepts>
#include <iosfwd>
#include <limits>

namespace base {

// A span of time with microsecond resolution. Arithmetic saturates at the
// extremes so that "forever" stays forever.
class TimeDelta {
 public:
  // Defaults to zero microseconds.
  constexpr TimeDelta() = default;

  static constexpr TimeDelta FromInternalValue(int64_t us) {
    return TimeDelta(us);
  }
  static constexpr TimeDelta Max() {
    return TimeDelta(std::numeric_limits<int64_t>::max());
  }
  static constexpr TimeDelta Min() {
    return TimeDelta(std::numeric_limits<int64_t>::min());
  }
  static TimeDelta FromTimeSpec(const timespec& ts);

  constexpr bool is_zero() const { return us_ == 0; }
  constexpr bool is_positive() const { return us_ > 0; }
  constexpr bool is_negative() const { return us_ < 0; }
  // Compares the exact value, so any result that saturated upward counts as infinite.
  constexpr bool is_max() const { return *this == Max(); }
  constexpr bool is_min() const { return *this == Min(); }
  constexpr bool is_inf() const { return is_max() || is_min(); }

  constexpr int64_t InMicroseconds() const { return us_; }
  constexpr int64_t InMilliseconds() const { return us_ / 1000; }
  // Rounds up, for time-outs that must not fire early.
  constexpr int64_t InMillisecondsRoundedUp() const {
    // C++ division truncates toward zero, so only positive remainders round up: 1001 us gives 2
    // ms, while -1001 us gives -1 ms.
    return us_ / 1000 + (us_ % 1000 > 0 ? 1 : 0);
  }
  constexpr int64_t InSeconds() const { return us_ / 1000000; }
  constexpr double InSecondsF() const { return us_ / 1e6; }
  constexpr double InMillisecondsF() const { return us_ / 1e3; }
  constexpr int64_t InNanoseconds() const {
    // Infinite values keep their sentinel rather than being scaled, so Max() stays the int64
    // maximum; 2 us gives 2000.
    return is_inf() ? us_ : SaturatedMul(us_, 1000);
  }
  timespec ToTimeSpec() const;

  constexpr TimeDelta operator+(TimeDelta other) const {
    return TimeDelta(SaturatedAdd(us_, other.us_));
  }
  constexpr TimeDelta operator-(TimeDelta other) const {
    int64_t result;
    // On overflow the subtrahend's sign picks the bound: a large positive minus a negative
    // overflows upward to Max().
    if (__builtin_sub_overflow(us_, other.us_, &result))
      return other.us_ < 0 ? Max() : Min();
    return TimeDelta(result);
  }
  constexpr TimeDelta operator-() const {
    // Negating the int64 minimum would overflow, so Min() maps to Max().
    return us_ == std::numeric_limits<int64_t>::min() ? Max() : TimeDelta(-us_);
  }
  constexpr TimeDelta& operator+=(TimeDelta other) {
    return *this = *this + other;
  }
  constexpr TimeDelta& operator-=(TimeDelta other) {
    return *this = *this - other;
  }
  template <typename T>
  requires std::integral<T>
  constexpr TimeDelta operator*(T factor) const {
    return TimeDelta(SaturatedMul(us_, static_cast<int64_t>(factor)));
  }
  template <typename T>
  requires std::integral<T>
  constexpr TimeDelta operator/(T divisor) const {
    // Truncates toward zero: 7 us divided by 2 gives 3 us.
    return TimeDelta(us_ / static_cast<int64_t>(divisor));
  }
  // The ratio is truncated: 2500 us over 1000 us gives 2.
  constexpr int64_t operator/(TimeDelta other) const { return us_ / other.us_; }

  constexpr auto operator<=>(const TimeDelta&) const = default;

  // Converts a microsecond count, clamping to the representable range.
  template <typename T>
  static constexpr TimeDelta FromMicrosecondsClamped(T us) {
    if constexpr (std::floating_point<T>) {
      // Floating input at or past the int64 range is clamped before the cast, because converting
      // an out-of-range double to int64 is undefined; integral input is cast directly.
      if (us >= static_cast<T>(std::numeric_limits<int64_t>::max()))
        return Max();
      if (us <= static_cast<T>(std::numeric_limits<int64_t>::min()))
        return Min();
    }
    return TimeDelta(static_cast<int64_t>(us));
  }

 private:
  constexpr explicit TimeDelta(int64_t us) : us_(us) {}

  static constexpr int64_t SaturatedAdd(int64_t a, int64_t b) {
    int64_t result;
    if (__builtin_add_overflow(a, b, &result))
      return b > 0 ? std::numeric_limits<int64_t>::max()
                   : std::numeric_limits<int64_t>::min();
    return result;
  }
  static constexpr int64_t SaturatedMul(int64_t a, int64_t b) {
    int64_t result;
    if (__builtin_mul_overflow(a, b, &result))
      return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min()
                                : std::numeric_limits<int64_t>::max();
    return result;
  }

  int64_t us_ = 0;
};

template <typename T>
constexpr TimeDelta Microseconds(T n) {
  return TimeDelta::FromMicrosecondsClamped(n);
}
template <typename T>
constexpr TimeDelta Milliseconds(T n) {
  if constexpr (std::floating_point<T>)
    return TimeDelta::FromMicrosecondsClamped(n * 1e3);
  else
    return TimeDelta::FromMicrosecondsClamped(int64_t{1000}) * n;
}
template <typename T>
constexpr TimeDelta Seconds(T n) {
  if constexpr (std::floating_point<T>)
    return TimeDelta::FromMicrosecondsClamped(n * 1e6);
  else
    return TimeDelta::FromMicrosecondsClamped(int64_t{1000000}) * n;
}
template <typename T>
constexpr TimeDelta Minutes(T n) {
  // Going through Seconds first keeps fractional input: Minutes(0.5) is 500000 us times 60, or
  // 30000000 us.
  return Seconds(n) * 60;
}
template <typename T>
constexpr TimeDelta Hours(T n) {
  // Hours(1) is 1000000 times 3600, or 3600000000 us.
  return Seconds(n) * 3600;
}

template <typename T>
requires std::integral<T>
constexpr TimeDelta operator*(T factor, TimeDelta delta) {
  // Lets the factor stand on the left, as in 3 * Seconds(1).
  return delta * factor;
}

// Prints e.g. "1.5 s".
std::ostream& operator<<(std::ostream& os, TimeDelta delta);

// A point on the monotonic clock (CLOCK_MONOTONIC, the clock sd-event uses).
class TimeTicks {
 public:
  constexpr TimeTicks() = default;

  static TimeTicks Now();
  static constexpr TimeTicks FromInternalValue(int64_t us) {
    return TimeTicks(us);
  }
  static constexpr TimeTicks Max() {
    return TimeTicks(std::numeric_limits<int64_t>::max());
  }

  // True only for a zero count, which default construction gives.
  constexpr bool is_null() const { return us_ == 0; }
  constexpr bool is_max() const { return *this == Max(); }
  // Microseconds on CLOCK_MONOTONIC.
  constexpr int64_t ToInternalValue() const { return us_; }

  constexpr TimeTicks operator+(TimeDelta d) const {
    // Going through TimeDelta makes adding Max() to a non-negative tick saturate at
    // TimeTicks::Max() instead of wrapping.
    return TimeTicks((TimeDelta::FromInternalValue(us_) + d).InMicroseconds());
  }
  constexpr TimeTicks operator-(TimeDelta d) const {
    return TimeTicks((TimeDelta::FromInternalValue(us_) - d).InMicroseconds());
  }
  constexpr TimeDelta operator-(TimeTicks other) const {
    // The difference saturates like TimeDelta subtraction.
    return TimeDelta::FromInternalValue(us_) -
           TimeDelta::FromInternalValue(other.us_);
  }
  constexpr TimeTicks& operator+=(TimeDelta d) { return *this = *this + d; }
  constexpr TimeTicks& operator-=(TimeDelta d) { return *this = *this - d; }
  constexpr auto operator<=>(const TimeTicks&) const = default;

 private:
  constexpr explicit TimeTicks(int64_t us) : us_(us) {}
  int64_t us_ = 0;
};

// Wall-clock time (CLOCK_REALTIME), microseconds since the Unix epoch.
class Time {
 public:
  constexpr Time() = default;

  static Time Now();
  // The epoch is count zero, the same value a default Time holds.
  static constexpr Time UnixEpoch() { return Time(); }
  static constexpr Time FromTimeT(time_t t) {
    // One second as time_t gives 1000000 us.
    return Time(static_cast<int64_t>(t) * 1000000);
  }

  constexpr time_t ToTimeT() const {
    // Truncates toward zero, so -1500000 us gives -1 rather than -2.
    return static_cast<time_t>(us_ / 1000000);
  }
  constexpr int64_t InMillisecondsSinceUnixEpoch() const { return us_ / 1000; }
  constexpr double InSecondsFSinceUnixEpoch() const { return us_ / 1e6; }

  constexpr Time operator+(TimeDelta d) const {
    return Time((TimeDelta::FromInternalValue(us_) + d).InMicroseconds());
  }
  constexpr Time operator-(TimeDelta d) const {
    return Time((TimeDelta::FromInternalValue(us_) - d).InMicroseconds());
  }
  constexpr TimeDelta operator-(Time other) const {
    return TimeDelta::FromInternalValue(us_) -
           TimeDelta::FromInternalValue(other.us_);
  }
  constexpr auto operator<=>(const Time&) const = default;

 private:
  constexpr explicit Time(int64_t us) : us_(us) {}
  int64_t us_ = 0;
};

}  // namespace base

#endif  // BASE_TIME_TIME_H_
