#ifndef BASE_LOGGING_H_
#define BASE_LOGGING_H_

#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/time/time.h"

namespace logging {

using LogSeverity = int;
inline constexpr LogSeverity LOGGING_VERBOSE = -1;  // VLOG(n) logs at -n.
inline constexpr LogSeverity LOGGING_INFO = 0;
inline constexpr LogSeverity LOGGING_WARNING = 1;
inline constexpr LogSeverity LOGGING_ERROR = 2;
inline constexpr LogSeverity LOGGING_FATAL = 3;
#if defined(NDEBUG)
inline constexpr LogSeverity LOGGING_DFATAL = LOGGING_ERROR;
#else
inline constexpr LogSeverity LOGGING_DFATAL = LOGGING_FATAL;
#endif

// Where lines go. Before InitLogging() they go to stderr only. The values
// match libbrillo's InitLog() flags, so those pass straight through.
inline constexpr int kLogToSyslog = 1 << 0;
inline constexpr int kLogToStderr = 1 << 1;
inline constexpr int kLogToStderrIfTty = 1 << 3;

// Sends lines to syslog under |ident|, and to stderr when it is a terminal.
void InitLogging(const char* ident,
                 int destinations = kLogToSyslog | kLogToStderrIfTty);

// VLOG(n) lines are emitted when n <= verbosity (default 0).
void SetVerbosity(int verbosity);
int GetVlogVerbosity();

// Lines below this severity are dropped (default LOGGING_INFO). VLOG lines
// are governed by the verbosity only.
void SetMinLogLevel(LogSeverity severity);
LogSeverity GetMinLogLevel();

// "INFO", "WARNING", "ERROR", "FATAL" or "VERBOSEn".
std::string SeverityName(LogSeverity severity);

struct LogLine {
  LogSeverity severity;
  std::string message;  // Exactly the streamed text, no prefix.
};

// Collects every line emitted, from any thread, while it lives. Captures
// nest; each sees every line.
class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
  ~ScopedLogCapture();

  std::vector<LogLine> Lines() const;
  // True if a captured message equals |text| exactly.
  bool Contains(std::string_view text) const;
  // The same, for lines of |severity| only.
  bool Contains(LogSeverity severity, std::string_view text) const;
  // True if a captured message contains |text| as a substring.
  bool ContainsSubstring(std::string_view text) const;
  // Blocks until a message equal to |text| has been captured or |timeout|
  // passed; returns whether it was seen.
  bool WaitFor(std::string_view text, base::TimeDelta timeout) const;
  void Clear();

  // Called by the logging core.
  void Add(LogSeverity severity, const std::string& message);

 private:
  struct State;
  State* const state_;
};

class LogMessage {
 public:
  LogMessage(const char* file, int line, LogSeverity severity);
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  ~LogMessage();

  std::ostream& stream() { return stream_; }

 protected:
  // Writes the line out; the destructors call it.
  void Flush();

  const char* const file_;
  const int line_;
  const LogSeverity severity_;
  std::ostringstream stream_;
  bool flushed_ = false;
};

// PLOG: appends ": " and the text of errno as it was when the line began.
class ErrnoLogMessage : public LogMessage {
 public:
  ErrnoLogMessage(const char* file, int line, LogSeverity severity);
  ~ErrnoLogMessage();

 private:
  const int saved_errno_;
};

// LOG(FATAL), NOTREACHED() and failed CHECKs: the line is written, then the
// process aborts.
class LogMessageFatal : public LogMessage {
 public:
  LogMessageFatal(const char* file, int line);
  [[noreturn]] ~LogMessageFatal();
};

class ErrnoLogMessageFatal : public LogMessage {
 public:
  ErrnoLogMessageFatal(const char* file, int line);
  [[noreturn]] ~ErrnoLogMessageFatal();

 private:
  const int saved_errno_;
};

// A stream that swallows everything, for compiled-out DCHECKs and DLOGs.
class NullStream {
 public:
  template <typename T>
  NullStream& operator<<(const T&) {
    return *this;
  }
  NullStream& operator<<(std::ostream& (*)(std::ostream&)) { return *this; }
};

// Turns a stream expression into void so it fits a conditional operator.
struct LogMessageVoidify {
  void operator&(std::ostream&) {}
  void operator&(NullStream&) {}
};

namespace internal {

template <typename T>
concept Streamable = requires(std::ostream& os, const T& v) {
  os << v;
};

template <typename T>
void StreamValue(std::ostream& os, const T& v) {
  if constexpr (std::is_same_v<T, std::nullptr_t>)
    os << "nullptr";
  else if constexpr (std::is_enum_v<T>)
    os << static_cast<std::underlying_type_t<T>>(v);
  else if constexpr (std::is_same_v<T, unsigned char> ||
                     std::is_same_v<T, signed char>)
    os << static_cast<int>(v);
  else if constexpr (Streamable<T>)
    os << v;
  else
    os << "(unprintable)";
}

// Builds "a == b (va vs. vb)" for a failed CHECK_EQ and friends; empty when
// the comparison holds.
template <typename A, typename B, typename Op>
std::string CheckOpMessage(const A& a,
                           const B& b,
                           Op op,
                           const char* expr_text) {
  if (op(a, b))
    return std::string();
  std::ostringstream os;
  os << expr_text << " (";
  StreamValue(os, a);
  os << " vs. ";
  StreamValue(os, b);
  os << ")";
  return os.str();
}

template <typename A, typename B>
inline constexpr bool kIntegerPair =
    std::is_integral_v<A>&& std::is_integral_v<B> && !std::is_same_v<A, bool> &&
    !std::is_same_v<B, bool>;

// Mixed signed/unsigned integers compare by value, like the mathematical
// comparison, instead of by the usual arithmetic conversions.
#define ZIVERA_DEFINE_CHECK_COMPARE(name, op, int_fn)         \
  struct Check##name {                                        \
    template <typename A, typename B>                         \
    constexpr bool operator()(const A& a, const B& b) const { \
      if constexpr (kIntegerPair<A, B>)                       \
        return int_fn(a, b);                                  \
      else                                                    \
        return a op b;                                        \
    }                                                         \
  };
ZIVERA_DEFINE_CHECK_COMPARE(EQ, ==, std::cmp_equal)
ZIVERA_DEFINE_CHECK_COMPARE(NE, !=, std::cmp_not_equal)
ZIVERA_DEFINE_CHECK_COMPARE(LT, <, std::cmp_less)
ZIVERA_DEFINE_CHECK_COMPARE(LE, <=, std::cmp_less_equal)
ZIVERA_DEFINE_CHECK_COMPARE(GT, >, std::cmp_greater)
ZIVERA_DEFINE_CHECK_COMPARE(GE, >=, std::cmp_greater_equal)
#undef ZIVERA_DEFINE_CHECK_COMPARE

// A fatal message prefixed with "Check failed: <text>. ".
// Each declares its own [[noreturn]] destructor: the attribute is not
// inherited, and the compiler needs it to know CHECK(false) ends the path.
class CheckFailure : public LogMessageFatal {
 public:
  CheckFailure(const char* file, int line, std::string_view failed_text);
  [[noreturn]] ~CheckFailure();
};

class ErrnoCheckFailure : public ErrnoLogMessageFatal {
 public:
  ErrnoCheckFailure(const char* file, int line, std::string_view failed_text);
  [[noreturn]] ~ErrnoCheckFailure();
};

}  // namespace internal

}  // namespace logging

#define LAZY_STREAM(stream, condition) \
  !(condition) ? (void)0 : ::logging::LogMessageVoidify() & (stream)

#define ZIVERA_LOG_STREAM_INFO \
  ::logging::LogMessage(__FILE__, __LINE__, ::logging::LOGGING_INFO).stream()
#define ZIVERA_LOG_STREAM_WARNING \
  ::logging::LogMessage(__FILE__, __LINE__, ::logging::LOGGING_WARNING).stream()
#define ZIVERA_LOG_STREAM_ERROR \
  ::logging::LogMessage(__FILE__, __LINE__, ::logging::LOGGING_ERROR).stream()
#define ZIVERA_LOG_STREAM_FATAL \
  ::logging::LogMessageFatal(__FILE__, __LINE__).stream()
#define ZIVERA_LOG_STREAM_DFATAL \
  ::logging::LogMessage(__FILE__, __LINE__, ::logging::LOGGING_DFATAL).stream()

#define ZIVERA_PLOG_STREAM_INFO                                           \
  ::logging::ErrnoLogMessage(__FILE__, __LINE__, ::logging::LOGGING_INFO) \
      .stream()
#define ZIVERA_PLOG_STREAM_WARNING                                           \
  ::logging::ErrnoLogMessage(__FILE__, __LINE__, ::logging::LOGGING_WARNING) \
      .stream()
#define ZIVERA_PLOG_STREAM_ERROR                                           \
  ::logging::ErrnoLogMessage(__FILE__, __LINE__, ::logging::LOGGING_ERROR) \
      .stream()
#define ZIVERA_PLOG_STREAM_FATAL \
  ::logging::ErrnoLogMessageFatal(__FILE__, __LINE__).stream()
#define ZIVERA_PLOG_STREAM_DFATAL                                           \
  ::logging::ErrnoLogMessage(__FILE__, __LINE__, ::logging::LOGGING_DFATAL) \
      .stream()

#define ZIVERA_LOG_IS_ON_INFO \
  (::logging::LOGGING_INFO >= ::logging::GetMinLogLevel())
#define ZIVERA_LOG_IS_ON_WARNING \
  (::logging::LOGGING_WARNING >= ::logging::GetMinLogLevel())
#define ZIVERA_LOG_IS_ON_ERROR \
  (::logging::LOGGING_ERROR >= ::logging::GetMinLogLevel())
#define ZIVERA_LOG_IS_ON_DFATAL \
  (::logging::LOGGING_DFATAL >= ::logging::GetMinLogLevel())
// A constant, so the compiler knows LOG(FATAL) does not return.
#define ZIVERA_LOG_IS_ON_FATAL true
#define LOG_IS_ON(severity) ZIVERA_LOG_IS_ON_##severity
#define VLOG_IS_ON(verbose_level) \
  ((verbose_level) <= ::logging::GetVlogVerbosity())

#define LOG(severity) \
  LAZY_STREAM(ZIVERA_LOG_STREAM_##severity, LOG_IS_ON(severity))
#define LOG_IF(severity, condition) \
  LAZY_STREAM(ZIVERA_LOG_STREAM_##severity, LOG_IS_ON(severity) && (condition))
#define PLOG(severity) \
  LAZY_STREAM(ZIVERA_PLOG_STREAM_##severity, LOG_IS_ON(severity))
#define PLOG_IF(severity, condition) \
  LAZY_STREAM(ZIVERA_PLOG_STREAM_##severity, LOG_IS_ON(severity) && (condition))

#define VLOG(verbose_level)                                                 \
  LAZY_STREAM(                                                              \
      ::logging::LogMessage(__FILE__, __LINE__, -(verbose_level)).stream(), \
      VLOG_IS_ON(verbose_level))
#define VLOG_IF(verbose_level, condition)                                   \
  LAZY_STREAM(                                                              \
      ::logging::LogMessage(__FILE__, __LINE__, -(verbose_level)).stream(), \
      VLOG_IS_ON(verbose_level) && (condition))
#define VPLOG(verbose_level)                                                   \
  LAZY_STREAM(::logging::ErrnoLogMessage(__FILE__, __LINE__, -(verbose_level)) \
                  .stream(),                                                   \
              VLOG_IS_ON(verbose_level))

#define CHECK(condition)                                                      \
  (condition)                                                                 \
      ? (void)0                                                               \
      : ::logging::LogMessageVoidify() &                                      \
            ::logging::internal::CheckFailure(__FILE__, __LINE__, #condition) \
                .stream()

#define PCHECK(condition)                                                      \
  (condition) ? (void)0                                                        \
              : ::logging::LogMessageVoidify() &                               \
                    ::logging::internal::ErrnoCheckFailure(__FILE__, __LINE__, \
                                                           #condition)         \
                        .stream()

// A loop rather than an if/else, so that an "else" after the macro in user
// code binds to the user's "if". The body aborts, so it runs at most once.
#define ZIVERA_CHECK_OP(name, op, a, b)                                        \
  for (std::string zivera_check_message = ::logging::internal::CheckOpMessage( \
           (a), (b), ::logging::internal::Check##name(), #a " " #op " " #b);   \
       !zivera_check_message.empty(); zivera_check_message.clear())            \
  ::logging::internal::CheckFailure(__FILE__, __LINE__, zivera_check_message)  \
      .stream()

#define CHECK_EQ(a, b) ZIVERA_CHECK_OP(EQ, ==, a, b)
#define CHECK_NE(a, b) ZIVERA_CHECK_OP(NE, !=, a, b)
#define CHECK_LT(a, b) ZIVERA_CHECK_OP(LT, <, a, b)
#define CHECK_LE(a, b) ZIVERA_CHECK_OP(LE, <=, a, b)
#define CHECK_GT(a, b) ZIVERA_CHECK_OP(GT, >, a, b)
#define CHECK_GE(a, b) ZIVERA_CHECK_OP(GE, >=, a, b)

#define NOTREACHED()                                                       \
  ::logging::LogMessageFatal(__FILE__, __LINE__).stream() << "NOTREACHED " \
                                                             "hit. "

#if defined(NDEBUG)
#define DCHECK_IS_ON() false
#else
#define DCHECK_IS_ON() true
#endif

#if DCHECK_IS_ON()
#define DCHECK(condition) CHECK(condition)
#define DPCHECK(condition) PCHECK(condition)
#define DCHECK_EQ(a, b) CHECK_EQ(a, b)
#define DCHECK_NE(a, b) CHECK_NE(a, b)
#define DCHECK_LT(a, b) CHECK_LT(a, b)
#define DCHECK_LE(a, b) CHECK_LE(a, b)
#define DCHECK_GT(a, b) CHECK_GT(a, b)
#define DCHECK_GE(a, b) CHECK_GE(a, b)
#define DLOG(severity) LOG(severity)
#define DPLOG(severity) PLOG(severity)
#define DVLOG(verbose_level) VLOG(verbose_level)
#define DLOG_IF(severity, condition) LOG_IF(severity, condition)
#else
// Compiled but never evaluated, so the expressions stay type-checked.
#define ZIVERA_EAT_STREAM(...)            \
  true ? (void)0                          \
       : ::logging::LogMessageVoidify() & \
             (::logging::NullStream() << (__VA_ARGS__))
#define DCHECK(condition) ZIVERA_EAT_STREAM(!(condition))
#define DPCHECK(condition) ZIVERA_EAT_STREAM(!(condition))
#define DCHECK_EQ(a, b) ZIVERA_EAT_STREAM((a) == (b))
#define DCHECK_NE(a, b) ZIVERA_EAT_STREAM((a) != (b))
#define DCHECK_LT(a, b) ZIVERA_EAT_STREAM((a) < (b))
#define DCHECK_LE(a, b) ZIVERA_EAT_STREAM((a) <= (b))
#define DCHECK_GT(a, b) ZIVERA_EAT_STREAM((a) > (b))
#define DCHECK_GE(a, b) ZIVERA_EAT_STREAM((a) >= (b))
#define DLOG(severity) ZIVERA_EAT_STREAM(0)
#define DPLOG(severity) ZIVERA_EAT_STREAM(0)
#define DVLOG(verbose_level) ZIVERA_EAT_STREAM(verbose_level)
#define DLOG_IF(severity, condition) ZIVERA_EAT_STREAM(condition)
#endif

#endif  // BASE_LOGGING_H_
