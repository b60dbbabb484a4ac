/*
 * Maps each brillo log flag onto the matching base logging destination bit and starts logging
 * under the short program name that glibc provides.
 */
#include "brillo/syslog_logging.h"

#include <errno.h>

#include "base/logging.h"

namespace brillo {

void InitLog(int init_flags) {
  int destinations = 0;
  if (init_flags & kLogToSyslog)
    destinations |= logging::kLogToSyslog;
  if (init_flags & kLogToStderr)
    destinations |= logging::kLogToStderr;
  if (init_flags & kLogToStderrIfTty)
    destinations |= logging::kLogToStderrIfTty;
  logging::InitLogging(program_invocation_short_name, destinations);
}

}  // namespace brillo
