// Copyright 2026 The ZiveraOS Authors

#include "daemon/password_tool.h"

#include <signal.h>
#include <sysexits.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/posix/eintr_wrapper.h"
#include "daemon/state_directory.h"
#include "daemon/state_files.h"
#include "net/tls.h"

namespace zivera::vnc::daemon {
namespace {

void Write(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = HANDLE_EINTR(write(fd, text.data(), text.size()));
    if (n <= 0)
      return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// The terminal whose echo is off, for the signal handlers below.
int g_echo_off_fd = -1;
struct termios g_saved_termios;

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Puts the echo back before the signal ends the process.
void RestoreEchoAndDie(int signal_number) {
  if (g_echo_off_fd >= 0)
    tcsetattr(g_echo_off_fd, TCSANOW, &g_saved_termios);
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Turns the terminal echo off for its lifetime, also when a signal ends the
// process meanwhile. Does nothing when `fd` is not a terminal.
class ScopedNoEcho {
 public:
  explicit ScopedNoEcho(int fd) {
    struct termios current;
    if (!isatty(fd) || tcgetattr(fd, &current) != 0)
      return;
    g_saved_termios = current;
    g_echo_off_fd = fd;
    struct sigaction action = {};
    action.sa_handler = &RestoreEchoAndDie;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kFatalSignals); ++i)
      sigaction(kFatalSignals[i], &action, &previous_[i]);
    current.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd, TCSANOW, &current);
    fd_ = fd;
  }
  ScopedNoEcho(const ScopedNoEcho&) = delete;
  ScopedNoEcho& operator=(const ScopedNoEcho&) = delete;
  ~ScopedNoEcho() {
    if (fd_ < 0)
      return;
    tcsetattr(fd_, TCSANOW, &g_saved_termios);
    g_echo_off_fd = -1;
    for (size_t i = 0; i < std::size(kFatalSignals); ++i)
      sigaction(kFatalSignals[i], &previous_[i], nullptr);
  }

  bool active() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  struct sigaction previous_[std::size(kFatalSignals)];
};

struct Line {
  std::string text;
  bool too_long = false;
};

// One line up to (not including) the newline, read a byte at a time so that
// nothing after it is consumed. Bytes past the password limit are read and
// dropped.
Line ReadLine(int fd) {
  Line line;
  for (;;) {
    char c;
    ssize_t n = HANDLE_EINTR(read(fd, &c, 1));
    if (n <= 0 || c == '\n')
      return line;
    if (line.text.size() < kMaxPasswordBytes)
      line.text.push_back(c);
    else
      line.too_long = true;
  }
}

Line Prompt(const ToolStreams& streams, std::string_view prompt) {
  // Echo goes off before the prompt shows: whatever is typed after it stays
  // hidden.
  ScopedNoEcho no_echo(streams.in);
  Write(streams.err, prompt);
  Line line = ReadLine(streams.in);
  if (no_echo.active())
    Write(streams.err, "\n");
  return line;
}

}  // namespace

int RunSetPassword(const std::filesystem::path& state_dir,
                   const ToolStreams& streams) {
  EnsureStateDirectory(state_dir);
  Line password = Prompt(streams, "New VNC password: ");
  if (password.text.empty()) {
    Write(streams.err, "Password empty; nothing written.\n");
    return EX_USAGE;
  }
  if (password.too_long) {
    Write(streams.err, "Password too long; nothing written.\n");
    return EX_DATAERR;
  }
  Line confirmation = Prompt(streams, "Confirm: ");
  if (confirmation.too_long || confirmation.text != password.text) {
    Write(streams.err, "Passwords differ; nothing written.\n");
    return EX_DATAERR;
  }
  if (SetPassword(state_dir, password.text) != StateChange::kDone) {
    Write(streams.err, "Failed to write hash.\n");
    return EX_IOERR;
  }
  Write(streams.err, "Password updated.\n");
  return EX_OK;
}

int RunClearPassword(const std::filesystem::path& state_dir,
                     const ToolStreams& streams) {
  if (ClearPassword(state_dir) != StateChange::kDone) {
    Write(streams.err, "Failed to remove the password files.\n");
    return EX_IOERR;
  }
  Write(streams.err, "Password cleared.\n");
  return EX_OK;
}

int RunShowFingerprint(const std::filesystem::path& state_dir,
                       const ToolStreams& streams) {
  if (!EnsureStateDirectory(state_dir)) {
    Write(streams.err, "Failed to create the TLS certificate.\n");
    return EX_SOFTWARE;
  }
  // Held while reading too: a regeneration in the daemon never shows us a
  // certificate beside a key of another generation.
  StateDirectoryLock lock(state_dir);
  const std::filesystem::path cert = CertificatePath(state_dir);
  const std::filesystem::path key = KeyPath(state_dir);
  if (!lock.locked() || !net::EnsureSelfSignedCertificate(cert, key)) {
    Write(streams.err, "Failed to create the TLS certificate.\n");
    return EX_SOFTWARE;
  }
  const std::string fingerprint = net::CertificateFingerprint(cert);
  if (fingerprint.empty() || !net::MakeServerSSLContext(cert, key)) {
    Write(streams.err, "The certificate or key in " + state_dir.string() +
                           " is unusable; regenerate it over D-Bus "
                           "(RegenerateCertificate).\n");
    return EX_DATAERR;
  }
  Write(streams.out, fingerprint + "\n");
  return EX_OK;
}

}  // namespace zivera::vnc::daemon
