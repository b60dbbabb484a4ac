/*
 * Tests the logging macros through ScopedLogCapture, which records each emitted line's severity
 * and bare text. The tests cover severity and verbosity filtering, lazy evaluation of stream
 * operands, errno handling, capture across threads and nesting, stderr routing, and the fatal
 * CHECK paths, which run as death tests. Tests that raise the verbosity rely on the fixture's
 * destructor to reset it to 0.
 */
#include "base/logging.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace logging {
namespace {

class LoggingTest : public ::testing::Test {
 protected:
  // Without this reset, VlogFollowsVerbosity would leave the verbosity at 3, and later tests would
  // see VLOG(3) lines.
  ~LoggingTest() override { SetVerbosity(0); }
};

TEST_F(LoggingTest, CapturesExactMessagesWithSeverity) {
  ScopedLogCapture capture;
  LOG(INFO) << "Listening on port " << 5900;
  LOG(WARNING) << "Chrome Mojo bootstrap unavailable; Selector will stay on "
                  "KMS path only.";
  LOG(ERROR) << "Invalid --port";

  std::vector<LogLine> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].severity, LOGGING_INFO);
  EXPECT_EQ(lines[0].message, "Listening on port 5900");
  EXPECT_EQ(lines[1].severity, LOGGING_WARNING);
  EXPECT_EQ(lines[2].severity, LOGGING_ERROR);
  EXPECT_TRUE(capture.Contains("Invalid --port"));
  // Contains matches whole messages only, so a prefix fails here while ContainsSubstring accepts
  // it.
  EXPECT_FALSE(capture.Contains("Invalid --por"));
  EXPECT_TRUE(capture.ContainsSubstring("Invalid --por"));
  EXPECT_TRUE(capture.Contains(LOGGING_ERROR, "Invalid --port"));
  EXPECT_FALSE(capture.Contains(LOGGING_WARNING, "Invalid --port"));
}

TEST_F(LoggingTest, VlogFollowsVerbosity) {
  ScopedLogCapture capture;
  VLOG(1) << "hidden at 0";
  SetVerbosity(1);
  VLOG(1) << "shown at 1";
  VLOG(3) << "hidden at 1";
  SetVerbosity(3);
  VLOG(3) << "shown at 3";
  EXPECT_TRUE(VLOG_IS_ON(3));
  EXPECT_FALSE(VLOG_IS_ON(4));

  std::vector<LogLine> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].message, "shown at 1");
  // VLOG(n) is stored with severity -n, so VLOG(1) gives -1 and VLOG(3) gives -3.
  EXPECT_EQ(lines[0].severity, -1);
  EXPECT_EQ(lines[1].message, "shown at 3");
  EXPECT_EQ(lines[1].severity, -3);
}

TEST_F(LoggingTest, UnusedStreamIsNotEvaluated) {
  int evaluated = 0;
  auto touch = [&] { return ++evaluated; };
  // Neither stream runs. VLOG(2) is off at verbosity 0, and a passing CHECK takes the (void)0
  // branch, so touch() is never called.
  VLOG(2) << touch();
  CHECK(true) << touch();
  EXPECT_EQ(evaluated, 0);
}

TEST_F(LoggingTest, PlogAppendsErrnoTextAndPreservesErrno) {
  ScopedLogCapture capture;
  errno = ENOENT;
  PLOG(ERROR) << "Cannot open "
              << "cert.pem";
  // errno must still hold ENOENT after the line is formatted and written.
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(capture.Contains(std::string("Cannot open cert.pem: ") +
                               strerror(ENOENT)));
}

TEST_F(LoggingTest, CaptureSeesOtherThreads) {
  ScopedLogCapture capture;
  std::thread worker([] { LOG(INFO) << "from worker"; });
  // 30 seconds only bounds a hang. The 1 ms wait below shows that WaitFor returns false once the
  // timeout passes.
  EXPECT_TRUE(capture.WaitFor("from worker", base::Seconds(30)));
  worker.join();
  EXPECT_FALSE(capture.WaitFor("never logged", base::Milliseconds(1)));
}

TEST_F(LoggingTest, NestedCapturesBothSeeLines) {
  ScopedLogCapture outer;
  {
    ScopedLogCapture inner;
    LOG(INFO) << "both";
    EXPECT_TRUE(inner.Contains("both"));
  }
  LOG(INFO) << "outer only";
  // Lines emitted while inner lived also reach outer, because each nested capture sees every line.
  EXPECT_TRUE(outer.Contains("both"));
  EXPECT_TRUE(outer.Contains("outer only"));
}

TEST_F(LoggingTest, StderrOnlyWhenItIsATerminal) {
  // stderr becomes a pipe, which is not a terminal.
  int pipe_fds[2];
  // O_NONBLOCK keeps the read below from blocking when nothing was written.
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK), 0);
  int saved_stderr = dup(STDERR_FILENO);
  ASSERT_GE(saved_stderr, 0);
  ASSERT_EQ(dup2(pipe_fds[1], STDERR_FILENO), STDERR_FILENO);

  ScopedLogCapture capture;
  InitLogging("logging_test", kLogToStderrIfTty);
  LOG(WARNING) << "not on stderr";
  InitLogging("logging_test", kLogToStderr);
  LOG(WARNING) << "on stderr";

  // Both write ends, the copy on STDERR_FILENO and pipe_fds[1], are closed before reading, so the
  // read cannot wait for more writers.
  dup2(saved_stderr, STDERR_FILENO);
  close(saved_stderr);
  close(pipe_fds[1]);
  char buffer[4096];
  ssize_t n = read(pipe_fds[0], buffer, sizeof(buffer));
  close(pipe_fds[0]);
  // A failed read gives n of -1, which becomes an empty string instead of a negative length.
  std::string written(buffer, n > 0 ? static_cast<size_t>(n) : 0);

  EXPECT_EQ(written.find("not on stderr"), std::string::npos) << written;
  EXPECT_NE(written.find(":WARNING:logging_test.cc("), std::string::npos)
      << written;
  EXPECT_TRUE(written.ends_with(")] on stderr\n")) << written;
  // The capture hook sees lines whatever the destinations.
  EXPECT_TRUE(capture.Contains("not on stderr"));
  // Contains is exact, so this matches only the second line and not "not on stderr".
  EXPECT_TRUE(capture.Contains("on stderr"));
}

using LoggingDeathTest = LoggingTest;

TEST_F(LoggingDeathTest, CheckEndsProcessWithItsText) {
  // The threadsafe style runs each death check in a freshly started process instead of forking
  // this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int port = 0;
  EXPECT_DEATH(CHECK(port > 0) << "Failed to export org.zivera.VncManager",
               "Check failed: port > 0\\. Failed to export "
               "org\\.zivera\\.VncManager");
  EXPECT_DEATH(CHECK_EQ(port, 1) << "mismatch",
               "Check failed: port == 1 \\(0 vs\\. 1\\)\\. mismatch");
  EXPECT_DEATH(LOG(FATAL) << "fatal text", "fatal text");
  errno = EACCES;
  // errno is set before the check, so the message gets ": " and strerror(EACCES) appended.
  EXPECT_DEATH(PCHECK(port == 1) << "open",
               std::string("open: ") + strerror(EACCES));
}

TEST_F(LoggingDeathTest, DcheckFollowsBuildType) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::unique_ptr<int> null;
  size_t two = 2;
  if (DCHECK_IS_ON()) {
    EXPECT_DEATH(DCHECK(null) << "debug", "Check failed: null\\. debug");
    EXPECT_DEATH(DCHECK_EQ(two, 3) << "debug", "\\(2 vs\\. 3\\)");
  } else {
    // Compiled, never evaluated.
    DCHECK(null) << "release " << std::hex << two << std::endl;
    DCHECK_EQ(two, 3) << "release";
    DCHECK_LT(-1, two);
    DLOG(ERROR) << "release";
    DVLOG(1) << "release";
    DPLOG(ERROR) << "release";
  }
}

// Compiles only if the compiler knows these paths end the process.
int ReturnsOrChecks(int x) {
  if (x)
    return x;
  CHECK(false) << "never";
}
int ReturnsOrIsUnreachable(int x) {
  if (x)
    return x;
  NOTREACHED();
}
int ReturnsOrLogsFatal(int x) {
  if (x)
    return x;
  // LOG_IS_ON(FATAL) is the constant true, so the only live branch ends in LogMessageFatal's
  // [[noreturn]] destructor.
  LOG(FATAL) << "never";
}

TEST_F(LoggingTest, FatalPathsEndControlFlow) {
  // Non-zero arguments take each helper's return path, giving 1 + 2 + 3 = 6, so no fatal path
  // runs.
  EXPECT_EQ(
      ReturnsOrChecks(1) + ReturnsOrIsUnreachable(2) + ReturnsOrLogsFatal(3),
      6);
}

TEST_F(LoggingTest, CheckOpComparesMixedSignsByValue) {
  std::vector<int> v(2);
  // v.size() is size_t and 2 is int. CheckEQ compares integer pairs with std::cmp_equal, so no
  // cast is needed.
  CHECK_EQ(v.size(), 2);
  // Under the usual conversions -1 would become the largest size_t and fail. cmp_less compares by
  // value, so -1 < 2 holds.
  CHECK_LT(-1, v.size());
  CHECK_NE(nullptr, v.data());
  // Usable as the body of an unbraced if, with or without an else.
  if (v.empty())
    CHECK_EQ(v.size(), 0u);
  // CHECK_OP expands to a for loop, so this else binds to the user's if.
  if (v.size() == 2)
    CHECK_EQ(v[0], 0) << "zeroed";
  else
    ADD_FAILURE();
  if (v.empty())
    DCHECK_EQ(v.size(), 0u);
}

}  // namespace
}  // namespace logging
