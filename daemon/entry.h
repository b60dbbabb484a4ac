// Copyright 2026 The ZiveraOS Authors
// The entry of zivera-vncd: the password and fingerprint tool, or the
// daemon. Returns the process exit code.

#ifndef DAEMON_ENTRY_H_
#define DAEMON_ENTRY_H_

#include "daemon/capture_source_selector.h"

namespace zivera::vnc::daemon {

// `platform` holds the devices the daemon drives.
int RunZiveraVncd(int argc,
                  const char* const* argv,
                  SelectorPlatform platform);

}  // namespace zivera::vnc::daemon

#endif  // DAEMON_ENTRY_H_
