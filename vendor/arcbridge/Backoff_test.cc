// Copyright 2026 The ZiveraOS Authors

#include "vendor/arcbridge/Backoff.h"

#include <string>
#include <vector>

#include "base/logging.h"
#include "gtest/gtest.h"

namespace arc {
namespace {

// The expected banner with the values of Backoff.h written out, so a change to those constants
// shows up here.
constexpr char kBanner[] =
    "initial connect: Chrome ARC bridge socket not ready; retrying with "
    "250ms\u2192"
    "4000ms backoff (\u00b1"
    "25% jitter)";

// Fails |failures| times, then succeeds; records every sleep.
struct BackoffRun {
  // |failures| failed attempts come before the first success, so a run makes failures + 1 attempts
  // and records exactly |failures| sleeps.
  explicit BackoffRun(int failures) : failures(failures) {}

  int failures;
  std::vector<int> sleeps;
  int retries = 0;

  void Go(const BackoffRandom& random) {
    int calls = 0;
    retries = RetryWithBackoff(
        "initial connect", [&] { return calls++ >= failures; },
        [&](int ms) { sleeps.push_back(ms); }, random);
  }
};

// The delay before jitter for each retry, and the jitter allowed around it.
int BaseDelay(size_t retry_index) {
  // Index 0 is the sleep before retry 1. From index 4 on, the delay stays at the 4000 ms cap.
  static constexpr int kDelays[] = {250, 500, 1000, 2000};
  return retry_index < 4 ? kDelays[retry_index] : 4000;
}

// Six failures give six sleeps, the last two capped. Lowest: 250 − 62 = 188, … 4000 − 1000 = 3000.
// Highest: 250 + 62 = 312, … 4000 + 1000 = 5000. A draw of 0 gives the bare delays.
TEST(BackoffTest, SleepsAtTheEdgesOfTheJitter) {
  struct Case {
    const char* name;
    BackoffRandom random;
    std::vector<int> expected;
  } cases[] = {
      {"lowest", [](int lo, int) { return lo; },
       {188, 375, 750, 1500, 3000, 3000}},
      {"highest", [](int, int hi) { return hi; },
       {312, 625, 1250, 2500, 5000, 5000}},
      {"none", [](int, int) { return 0; }, {250, 500, 1000, 2000, 4000, 4000}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    BackoffRun run(6);
    run.Go(c.random);
    EXPECT_EQ(run.sleeps, c.expected);
    EXPECT_EQ(run.retries, 6);
  }
}

// base / 4 matches the code's truncated 25 % (250 / 4 = 62). The varied check compares every
// capped sleep after index 4 with the first capped one; across 195 draws from 3000..5000, all
// being equal means the draws do not vary.
TEST(BackoffTest, RealDrawsStayInsideTheJitter) {
  BackoffRun run(200);
  run.Go(DrawUniform);
  ASSERT_EQ(run.sleeps.size(), 200u);
  bool varied = false;
  for (size_t i = 0; i < run.sleeps.size(); ++i) {
    const int base = BaseDelay(i);
    EXPECT_GE(run.sleeps[i], base - base / 4) << "retry " << i + 1;
    EXPECT_LE(run.sleeps[i], base + base / 4) << "retry " << i + 1;
    varied |= i > 4 && run.sleeps[i] != run.sleeps[4];
  }
  EXPECT_TRUE(varied) << "every capped sleep was the same";
}

// With 130 retries, the banner is logged at retry 1 and progress lines at 60 and 120; nothing is
// logged between them.
TEST(BackoffTest, LogsTheBannerOnceAndProgressEverySixtyRetries) {
  logging::ScopedLogCapture log;
  BackoffRun run(130);
  run.Go([](int, int) { return 0; });

  std::vector<std::string> lines;
  for (const auto& line : log.Lines())
    lines.push_back(line.message);
  const std::vector<std::string> expected = {
      kBanner,
      "initial connect: still waiting (60 attempts, current delay 4000ms)",
      "initial connect: still waiting (120 attempts, current delay 4000ms)",
      "initial connect: connected after 130 retries",
  };
  EXPECT_EQ(lines, expected);
}

// Below 60 retries there is no progress line, so a retried run logs only the banner and the
// success line. A single retry uses the singular "retry".
TEST(BackoffTest, SuccessLineCountsRetries) {
  struct Case {
    int failures;
    const char* last_line;
  } cases[] = {
      {0, "reconnect: connected on first attempt"},
      {1, "reconnect: connected after 1 retry"},
      {2, "reconnect: connected after 2 retries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failures);
    logging::ScopedLogCapture log;
    int calls = 0;
    const int retries = RetryWithBackoff(
        "reconnect", [&] { return calls++ >= c.failures; }, [](int) {},
        [](int, int) { return 0; });
    EXPECT_EQ(retries, c.failures);
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(log.Lines().back().message, c.last_line);
    EXPECT_EQ(log.Lines().size(), c.failures == 0 ? 1u : 2u);
  }
}

}  // namespace
}  // namespace arc
