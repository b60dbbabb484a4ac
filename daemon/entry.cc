// Copyright 2026 The ZiveraOS Authors

#include "daemon/entry.h"

#include <stdio.h>
#include <stdlib.h>
#include <sysexits.h>

#include <string>

#include "base/command_line.h"
#include "base/logging.h"
#include "brillo/syslog_logging.h"
#include "daemon/password_tool.h"
#include "daemon/pipeline_config.h"
#include "daemon/state_directory.h"
#include "daemon/zivera_vnc_daemon.h"

namespace zivera::vnc::daemon {
namespace {

// The exit codes listed are the sysexits values that RunZiveraVncd and the password tools return.
constexpr char kUsage[] =
    "Usage: zivera-vncd [--state-dir=DIR] [--port=N] "
    "[--display=any|internal|external] [--start-enabled]\n"
    "       zivera-vncd [--state-dir=DIR] --set-password | --clear-password "
    "| --show-fingerprint\n"
    "\n"
    "The VNC remote desktop of this device, controlled over D-Bus as\n"
    "org.zivera.VncManager. Remote viewers connect over VeNCrypt/TLS and log\n"
    "in with the VNC password.\n"
    "\n"
    "  --state-dir=DIR      where the password and the TLS certificate live\n"
    "                       (default /var/lib/zivera-vncd)\n"
    "  --port=N             RFB port, 1..65535 (default 5900)\n"
    "  --display=WHICH      the display to capture: any, internal or external\n"
    "  --start-enabled      serve at once, without waiting for SetEnabled\n"
    "  --set-password       ask for a new VNC password and store its hash\n"
    "  --clear-password     remove the VNC password\n"
    "  --show-fingerprint   print the SHA-256 fingerprint of the certificate\n"
    "  --log-to-stderr      log to standard error too (always on a terminal)\n"
    "  --help               show this text\n"
    "\n"
    "Exit codes: 0 success, 64 usage, 65 bad data, 70 software, 74 I/O.\n";

// Matching is exact and case-sensitive. On false, *display is left unchanged.
bool ParseDisplay(const std::string& value,
                  capture::DisplayPreference* display) {
  if (value == "any")
    *display = capture::DisplayPreference::kAny;
  else if (value == "internal")
    *display = capture::DisplayPreference::kInternal;
  else if (value == "external")
    *display = capture::DisplayPreference::kExternal;
  else
    return false;
  return true;
}

}  // namespace

int RunZiveraVncd(int argc,
                  const char* const* argv,
                  SelectorPlatform platform) {
  // Init must run before ForCurrentProcess, which reads what Init stored.
  base::CommandLine::Init(argc, argv);
  const base::CommandLine& command_line = *base::CommandLine::ForCurrentProcess();
  // Logs go to syslog always, and to stderr only on a terminal; --log-to-stderr adds stderr in
  // every case.
  int log_flags = brillo::kLogToSyslog | brillo::kLogToStderrIfTty;
  if (command_line.HasSwitch("log-to-stderr"))
    log_flags |= brillo::kLogToStderr;
  brillo::InitLog(log_flags);

  // --help is checked first, so it returns before any other switch is read or the state directory
  // is touched.
  if (command_line.HasSwitch("help")) {
    fputs(kUsage, stdout);
    return EX_OK;
  }
  const std::filesystem::path state_dir =
      command_line.HasSwitch("state-dir")
          ? command_line.GetSwitchValuePath("state-dir")
          : std::filesystem::path(kDefaultStateDirectory);
  const ToolStreams streams;
  // The tool switches are tested in this order and the first one present runs alone. --port,
  // --display and --start-enabled are then ignored.
  if (command_line.HasSwitch("set-password"))
    return RunSetPassword(state_dir, streams);
  if (command_line.HasSwitch("clear-password"))
    return RunClearPassword(state_dir, streams);
  if (command_line.HasSwitch("show-fingerprint"))
    return RunShowFingerprint(state_dir, streams);

  PipelineConfig config;
  config.state_dir = state_dir;
  if (command_line.HasSwitch("port")) {
    // atoi yields 0 for text that is not a number, so "abc" fails the range check. A value such as
    // "5900abc" is accepted as 5900.
    const int port = atoi(command_line.GetSwitchValueASCII("port").c_str());
    if (port < 1 || port > 65535) {
      LOG(ERROR) << "Invalid --port";
      return EX_USAGE;
    }
    // Without --port, the config keeps its default port.
    config.port = port;
  }
  if (command_line.HasSwitch("display")) {
    const std::string value = command_line.GetSwitchValueASCII("display");
    if (!ParseDisplay(value, &config.display)) {
      LOG(ERROR) << "Invalid --display=" << value;
      return EX_USAGE;
    }
  }
  const bool start_enabled = command_line.HasSwitch("start-enabled");

  // Run blocks for the daemon's lifetime, and its result becomes the process exit code.
  ZiveraVncDaemon daemon(config, start_enabled, platform);
  return daemon.Run();
}

}  // namespace zivera::vnc::daemon
