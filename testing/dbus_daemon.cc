/*
 * Runs a private dbus-daemon for tests. Start writes a bus configuration into the scoped temporary
 * directory, spawns the daemon with its standard error sent to a log file and a pipe on descriptor
 * 3, and blocks until the daemon prints one line there. On success that line is kept as the
 * address and, for the system-bus role, exported through a ScopedEnv. Stop drops the ScopedEnv and
 * then kills and reaps the process. Stop runs from the destructor and from the fixture's TearDown,
 * and leaves the process alone when none runs, so a second call is harmless.
 */
#include "testing/dbus_daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

// Passed to posix_spawn, so the daemon inherits the test's current environment, including
// variables set with setenv.
extern char** environ;

namespace zivera::test {
namespace {

// Spawned by absolute path, because posix_spawn (unlike posix_spawnp) does no PATH search.
constexpr char kDaemonPath[] = "/usr/bin/dbus-daemon";
// Safety net only: a healthy daemon prints its address at once.
constexpr int kStartTimeoutMs = 30000;

// The default configuration is a system-type bus listening only on the given unix socket, with
// EXTERNAL authentication and a default policy that lets any user own any name and send or receive
// every message type. The socket path is inserted verbatim into the XML.
std::string MakeConfig(const std::string& socket_path) {
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)" +
         socket_path + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
  </policy>
</busconfig>
)";
}

void SetError(std::string* error, const std::string& text) {
  if (error)
    *error = text;
}

// Reads one line from |fd|, waiting at most |timeout_ms| in total.
bool ReadLine(int fd, int timeout_ms, std::string* line) {
  // Each byte gets its own poll with the full timeout_ms, so the wait starts over after every byte
  // that arrives.
  line->clear();
  char c;
  while (true) {
    pollfd pfd = {fd, POLLIN, 0};
    int ready = poll(&pfd, 1, timeout_ms);
    // An interrupted poll is retried with the whole timeout again.
    if (ready < 0 && errno == EINTR)
      continue;
    // Zero means the timeout passed; a negative value is any other poll error; both fail.
    if (ready <= 0)
      return false;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR)
      continue;
    // Zero bytes is end of file: the writer closed descriptor 3 or exited before finishing a line.
    if (n <= 0)
      return false;
    // The newline ends the line and is not stored.
    if (c == '\n')
      return true;
    line->push_back(c);
  }
}

}  // namespace

ScopedDBusDaemon::ScopedDBusDaemon() : make_config_(&MakeConfig) {}

// The role keeps its kSystemBus default; only this constructor opens the directory to other users.
ScopedDBusDaemon::ScopedDBusDaemon(ConfigMaker make_config)
    : make_config_(std::move(make_config)), open_to_all_users_(true) {}

ScopedDBusDaemon::ScopedDBusDaemon(Role role)
    : role_(role), make_config_(&MakeConfig) {}

ScopedDBusDaemon::~ScopedDBusDaemon() {
  Stop();
}

bool ScopedDBusDaemon::Start(std::string* error) {
  // While running, Start returns true without rewriting the configuration or restarting.
  if (IsRunning())
    return true;
  if (!dir_.IsValid()) {
    SetError(error, "cannot create a temporary directory");
    return false;
  }
  // Mode 0755 lets other user ids traverse into the directory to reach the socket; the chmod
  // result is not checked.
  if (open_to_all_users_)
    chmod(dir_.path().c_str(), 0755);
  const std::string config_path = dir_.path() / "bus.conf";
  {
    // The inner scope closes the stream, flushing bus.conf before the daemon reads it.
    std::ofstream config(config_path);
    config << make_config_(dir_.path() / "system_bus_socket");
    if (!config.good()) {
      SetError(error, "cannot write " + config_path);
      return false;
    }
  }

  int address_pipe[2];
  // The dup2 copy on descriptor 3 is what the daemon keeps across exec; the pipe's own descriptors
  // are close-on-exec.
  if (pipe2(address_pipe, O_CLOEXEC) != 0) {
    SetError(error, std::string("pipe2: ") + strerror(errno));
    return false;
  }
  // The daemon writes its address to descriptor 3.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, address_pipe[1], 3);
  // Its complaints (such as not raising the descriptor limit in a container)
  // go to a log that is shown only when start-up fails.
  const std::string log_path = dir_.path() / "dbus-daemon.log";
  // Truncated on each start, so the log holds only this run's output.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string config_arg = "--config-file=" + config_path;
  std::vector<char*> argv = {const_cast<char*>(kDaemonPath),
                             const_cast<char*>(config_arg.c_str()),
                             const_cast<char*>("--nofork"),
                             const_cast<char*>("--nopidfile"),
                             const_cast<char*>("--print-address=3"),
                             nullptr};
  pid_t pid = -1;
  // With --nofork the spawned pid is the daemon itself, so Stop's waitpid reaps it;
  // --print-address=3 writes the address and a newline to the pipe.
  int rc =
      posix_spawn(&pid, kDaemonPath, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end first; otherwise a daemon that dies early would leave ReadLine
  // waiting for the timeout instead of seeing end of file.
  close(address_pipe[1]);
  // posix_spawn reports failure as a returned error number rather than through errno.
  if (rc != 0) {
    close(address_pipe[0]);
    SetError(error, std::string("cannot run dbus-daemon: ") + strerror(rc));
    return false;
  }
  // Set before the read, so the failure path's Stop kills and reaps this daemon.
  pid_ = pid;

  std::string address;
  bool got_address = ReadLine(address_pipe[0], kStartTimeoutMs, &address);
  close(address_pipe[0]);
  if (!got_address || address.empty()) {
    // Stop kills and reaps the daemon first, and only then is the log read into the error text.
    Stop();
    std::ifstream log(log_path);
    std::string log_text((std::istreambuf_iterator<char>(log)),
                         std::istreambuf_iterator<char>());
    SetError(error, "dbus-daemon did not report its address: " + log_text);
    return false;
  }
  address_ = address;
  // kOtherBus leaves DBUS_SYSTEM_BUS_ADDRESS untouched; clients use address().
  if (role_ == Role::kSystemBus)
    env_ = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", address_);
  return true;
}

void ScopedDBusDaemon::Stop() {
  // The variable is restored and the address cleared even when no process runs.
  env_.reset();
  address_.clear();
  if (pid_ <= 0)
    return;
  kill(pid_, SIGKILL);
  // waitpid is retried on EINTR until the killed daemon is reaped.
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

void DBusDaemonTest::SetUp() {
  std::string error;
  // A failed start aborts the test, with the daemon's log in the message.
  ASSERT_TRUE(daemon_.Start(&error)) << error;
}

void DBusDaemonTest::TearDown() {
  daemon_.Stop();
}

}  // namespace zivera::test
