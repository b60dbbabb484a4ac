/*
 * A LogMessage collects text in its stream and, when destroyed, builds a "SEVERITY:file(line)] "
 * prefix. Under one process-wide mutex it then writes to stderr and syslog, or to the Android log
 * when built for it, and hands the bare message to every live ScopedLogCapture. InitLogging sets
 * the destinations; verbosity and minimum level are atomics read without the lock. The caller's
 * errno is kept across a log statement, and the fatal and check-failure variants flush before
 * aborting.
 */
#include "base/logging.h"

#include <errno.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#if defined(ZIVERA_LOG_TO_ANDROID)
#include <android/log.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace logging {
namespace {

// Relaxed ordering is enough because each value is a standalone setting with no other data tied to
// it.
std::atomic<int> g_verbosity{0};
std::atomic<LogSeverity> g_min_level{LOGGING_INFO};

// Guards the destinations, the capture list and the writes themselves so that
// lines from different threads never interleave.
std::mutex& OutputMutex() {
  // Never freed, so the mutex stays usable while static objects are destroyed at exit.
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

struct Destinations {
  bool to_syslog = false;
  // Before InitLogging, output goes to stderr only.
  bool to_stderr = true;
};

Destinations& GetDestinations() {
  static Destinations* destinations = new Destinations();
  return *destinations;
}

std::vector<ScopedLogCapture*>& Captures() {
  static auto* captures = new std::vector<ScopedLogCapture*>();
  return *captures;
}

// Negative verbose severities map to LOG_DEBUG, and anything above ERROR maps to LOG_CRIT.
[[maybe_unused]] int SyslogPriority(LogSeverity severity) {
  if (severity < LOGGING_INFO)
    return LOG_DEBUG;
  switch (severity) {
    case LOGGING_INFO:
      return LOG_INFO;
    case LOGGING_WARNING:
      return LOG_WARNING;
    case LOGGING_ERROR:
      return LOG_ERR;
    default:
      return LOG_CRIT;
  }
}

// "a/b/c.cc" gives "c.cc"; a path without a slash is returned whole.
const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

#if defined(ZIVERA_LOG_TO_ANDROID)
int AndroidPriority(LogSeverity severity) {
  if (severity < LOGGING_INFO)
    return ANDROID_LOG_VERBOSE;
  switch (severity) {
    case LOGGING_INFO:
      return ANDROID_LOG_INFO;
    case LOGGING_WARNING:
      return ANDROID_LOG_WARN;
    case LOGGING_ERROR:
      return ANDROID_LOG_ERROR;
    default:
      return ANDROID_LOG_FATAL;
  }
}
#endif

std::string ErrnoText(int err) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in |buffer|.
  return strerror_r(err, buffer, sizeof(buffer));
}

// Retries partial writes and EINTR; any other error drops the rest silently, since nothing could
// log it.
[[maybe_unused]] void WriteAll(int fd, const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t written = write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace

void InitLogging(const char* ident, int destinations) {
  std::lock_guard<std::mutex> lock(OutputMutex());
  Destinations& d = GetDestinations();
  d.to_syslog = destinations & kLogToSyslog;
  // With kLogToStderrIfTty, stderr is used only when it is a terminal.
  d.to_stderr = (destinations & kLogToStderr) ||
                ((destinations & kLogToStderrIfTty) && isatty(STDERR_FILENO));
  if (d.to_syslog) {
    // openlog() keeps the pointer, so the text must outlive every call.
    static std::string* syslog_ident = new std::string();
    *syslog_ident = ident ? ident : "";
    // LOG_NDELAY opens the syslog connection now instead of at the first message.
    openlog(syslog_ident->c_str(), LOG_PID | LOG_NDELAY, LOG_DAEMON);
  }
}

void SetVerbosity(int verbosity) {
  g_verbosity.store(verbosity, std::memory_order_relaxed);
}

int GetVlogVerbosity() {
  return g_verbosity.load(std::memory_order_relaxed);
}

void SetMinLogLevel(LogSeverity severity) {
  // Severities above FATAL are stored as FATAL.
  g_min_level.store(std::min(severity, LOGGING_FATAL),
                    std::memory_order_relaxed);
}

LogSeverity GetMinLogLevel() {
  return g_min_level.load(std::memory_order_relaxed);
}

std::string SeverityName(LogSeverity severity) {
  // For example -2 gives "VERBOSE2".
  if (severity < 0)
    return "VERBOSE" + std::to_string(-severity);
  switch (severity) {
    case LOGGING_INFO:
      return "INFO";
    case LOGGING_WARNING:
      return "WARNING";
    case LOGGING_ERROR:
      return "ERROR";
    default:
      return "FATAL";
  }
}

// Each capture has its own mutex and condition variable, so WaitFor can sleep until Add appends a
// line.
struct ScopedLogCapture::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<LogLine> lines;
};

ScopedLogCapture::ScopedLogCapture() : state_(new State()) {
  std::lock_guard<std::mutex> lock(OutputMutex());
  // Registering under the output mutex, which Flush also holds while it walks the list, means the
  // destructor's removal waits for any flush in progress, so Add never runs on deleted state.
  Captures().push_back(this);
}

ScopedLogCapture::~ScopedLogCapture() {
  {
    std::lock_guard<std::mutex> lock(OutputMutex());
    auto& captures = Captures();
    captures.erase(std::remove(captures.begin(), captures.end(), this),
                   captures.end());
  }
  delete state_;
}

std::vector<LogLine> ScopedLogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->lines;
}

bool ScopedLogCapture::Contains(std::string_view text) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return std::any_of(state_->lines.begin(), state_->lines.end(),
                     [&](const LogLine& line) { return line.message == text; });
}

bool ScopedLogCapture::Contains(LogSeverity severity,
                                std::string_view text) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return std::any_of(state_->lines.begin(), state_->lines.end(),
                     [&](const LogLine& line) {
                       return line.severity == severity && line.message == text;
                     });
}

bool ScopedLogCapture::ContainsSubstring(std::string_view text) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return std::any_of(state_->lines.begin(), state_->lines.end(),
                     [&](const LogLine& line) {
                       return line.message.find(text) != std::string::npos;
                     });
}

bool ScopedLogCapture::WaitFor(std::string_view text,
                               base::TimeDelta timeout) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // The predicate is tested before any wait, so a line already present returns true at once;
  // otherwise the result is false at timeout. Only an exact message match counts.
  return state_->changed.wait_for(
      lock, std::chrono::microseconds(timeout.InMicroseconds()), [&] {
        return std::any_of(
            state_->lines.begin(), state_->lines.end(),
            [&](const LogLine& line) { return line.message == text; });
      });
}

void ScopedLogCapture::Clear() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->lines.clear();
}

void ScopedLogCapture::Add(LogSeverity severity, const std::string& message) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->lines.push_back(LogLine{severity, message});
  }
  // Notified after the lock is released, so woken waiters do not block on it right away.
  state_->changed.notify_all();
}

LogMessage::LogMessage(const char* file, int line, LogSeverity severity)
    : file_(file), line_(line), severity_(severity) {}

LogMessage::~LogMessage() {
  Flush();
}

void LogMessage::Flush() {
  if (flushed_)
    return;
  flushed_ = true;
  // Saved so that a log statement leaves the caller's errno as it was; it is restored at the end.
  const int saved_errno = errno;
  const std::string message = stream_.str();
  // For example "ERROR:scoped_file.cc(17)] ".
  const std::string location = SeverityName(severity_) + ":" + BaseName(file_) +
                               "(" + std::to_string(line_) + ")] ";
  {
    std::lock_guard<std::mutex> lock(OutputMutex());
#if defined(ZIVERA_LOG_TO_ANDROID)
    // On Android every line goes to the Android log, as libchrome does there.
    __android_log_write(AndroidPriority(severity_), "chromium",
                        (location + message).c_str());
#else
    const Destinations& d = GetDestinations();
    // A FATAL line always reaches stderr, even when stderr output is turned off.
    if (d.to_stderr || severity_ >= LOGGING_FATAL) {
      // The full line reads "[pid:tid:SEVERITY:file(line)] message".
      WriteAll(STDERR_FILENO, "[" + std::to_string(getpid()) + ":" +
                                  std::to_string(gettid()) + ":" + location +
                                  message + "\n");
    }
    // The message goes in as a %s argument, so a '%' in it is not read as a format directive.
    if (d.to_syslog)
      syslog(SyslogPriority(severity_), "[%s%s", location.c_str(),
             message.c_str());
#endif
    // Captures get the message without its prefix, and Contains compares against that text.
    for (ScopedLogCapture* capture : Captures())
      capture->Add(severity_, message);
  }
  errno = saved_errno;
}

ErrnoLogMessage::ErrnoLogMessage(const char* file,
                                 int line,
                                 LogSeverity severity)
    : LogMessage(file, line, severity), saved_errno_(errno) {}

ErrnoLogMessage::~ErrnoLogMessage() {
  // Appends ": " and the error text, which Flush then writes as part of the message.
  stream_ << ": " << ErrnoText(saved_errno_);
  Flush();
}

LogMessageFatal::LogMessageFatal(const char* file, int line)
    : LogMessage(file, line, LOGGING_FATAL) {}

LogMessageFatal::~LogMessageFatal() {
  // This sets flushed_, so the base destructor's own Flush does nothing if it is reached.
  Flush();
  abort();
}

ErrnoLogMessageFatal::ErrnoLogMessageFatal(const char* file, int line)
    : LogMessage(file, line, LOGGING_FATAL), saved_errno_(errno) {}

ErrnoLogMessageFatal::~ErrnoLogMessageFatal() {
  stream_ << ": " << ErrnoText(saved_errno_);
  Flush();
  abort();
}

namespace internal {

CheckFailure::CheckFailure(const char* file,
                           int line,
                           std::string_view failed_text)
    : LogMessageFatal(file, line) {
  // Whatever the caller streams next follows this "Check failed: <text>. " prefix.
  stream() << "Check failed: " << failed_text << ". ";
}

// The base destructor writes the line and aborts.
CheckFailure::~CheckFailure() = default;

ErrnoCheckFailure::ErrnoCheckFailure(const char* file,
                                     int line,
                                     std::string_view failed_text)
    : ErrnoLogMessageFatal(file, line) {
  stream() << "Check failed: " << failed_text << ". ";
}

ErrnoCheckFailure::~ErrnoCheckFailure() = default;

}  // namespace internal

}  // namespace logging
