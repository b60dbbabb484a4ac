#ifndef BRILLO_SYSLOG_LOGGING_H_
#define BRILLO_SYSLOG_LOGGING_H_

namespace brillo {

inline constexpr int kLogToSyslog = 1;
inline constexpr int kLogToStderr = 2;
inline constexpr int kLogHeader = 4;
inline constexpr int kLogToStderrIfTty = 8;

// Sends log lines to the destinations in |init_flags| under the program's
// name. kLogHeader is accepted and has no effect.
void InitLog(int init_flags);

}  // namespace brillo

#endif  // BRILLO_SYSLOG_LOGGING_H_
