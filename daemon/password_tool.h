// Copyright 2026 The ZiveraOS Authors
// The command-line faces of zivera-vncd: set or clear the VNC password and
// print the certificate fingerprint. Each returns the process exit code
// (sysexits values).

#ifndef DAEMON_PASSWORD_TOOL_H_
#define DAEMON_PASSWORD_TOOL_H_

#include <filesystem>

namespace zivera::vnc::daemon {

// The descriptors a tool reads and writes; the process's own by default.
struct ToolStreams {
  int in = 0;
  int out = 1;
  int err = 2;
};

// Asks for the password twice (without echo on a terminal) and stores its
// hash; a stale VncAuth password is removed with it.
int RunSetPassword(const std::filesystem::path& state_dir,
                   const ToolStreams& streams);

// Removes both password files.
int RunClearPassword(const std::filesystem::path& state_dir,
                     const ToolStreams& streams);

// Makes the certificate if there is none and prints its fingerprint; an
// existing pair that cannot serve TLS is reported and left alone.
int RunShowFingerprint(const std::filesystem::path& state_dir,
                       const ToolStreams& streams);

}  // namespace zivera::vnc::daemon

#endif  // DAEMON_PASSWORD_TOOL_H_
