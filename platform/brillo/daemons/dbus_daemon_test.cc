/*
 * Tests DBusServiceDaemon end to end by forking a child that runs PingDaemon while the parent acts
 * as a client. The child writes one byte on a pipe once its loop starts. The parent waits for that
 * byte before calling Ping, then signals the child and checks its exit status. OnShutdown forces
 * exit code 42, so any run that reaches shutdown reports that code.
 */
#include "brillo/daemons/dbus_daemon.h"

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <sysexits.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/functional/bind.h"
#include "brillo/dbus/dbus_object.h"
#include "dbus/object_proxy.h"
#include "testing/dbus_daemon.h"
#include "testing/scoped_env.h"

namespace brillo {
namespace {

constexpr char kService[] = "org.zivera.DaemonTest";
constexpr char kPath[] = "/org/zivera/DaemonTest";
constexpr int kShutdownExitCode = 42;

// Serves Ping() -> "pong", tells |ready_fd| once its loop runs and leaves
// with kShutdownExitCode.
class PingDaemon : public DBusServiceDaemon {
 public:
  explicit PingDaemon(int ready_fd)
      : DBusServiceDaemon(kService), ready_fd_(ready_fd) {}

 protected:
  void RegisterDBusObjectsAsync(
      dbus_utils::AsyncEventSequencer* sequencer) override {
    object_ = std::make_unique<dbus_utils::DBusObject>(nullptr, bus_,
                                                       dbus::ObjectPath(kPath));
    object_->AddOrGetInterface(kService)->AddSimpleMethodHandler(
        "Ping", base::Unretained(this), &PingDaemon::Ping);
    object_->RegisterAsync(sequencer->GetHandler(
        "Failed to export " + std::string(kService), true));
  }

  int OnEventLoopStarted() override {
    if (write(ready_fd_, "r", 1) != 1)
      return EX_IOERR;
    return EX_OK;
  }

  void OnShutdown(int* exit_code) override {
    // Every run that reaches shutdown reports kShutdownExitCode, which tells it apart from an
    // early OnInit() failure that returns its own code.
    object_.reset();
    *exit_code = kShutdownExitCode;
    DBusServiceDaemon::OnShutdown(exit_code);
  }

 private:
  std::string Ping() { return "pong"; }

  int ready_fd_;
  std::unique_ptr<dbus_utils::DBusObject> object_;
};

struct Child {
  pid_t pid = -1;
  int ready_fd = -1;
};

// Runs a PingDaemon in a child process; the test talks to it as a client.
Child StartDaemon() {
  int fds[2];
  if (pipe(fds) != 0)
    return Child();
  pid_t pid = fork();
  // The child's Run() result becomes its exit status; _exit skips the test framework state copied
  // by fork.
  if (pid == 0) {
    close(fds[0]);
    int code = PingDaemon(fds[1]).Run();
    _exit(code);
  }
  // Only the child holds the write end, so if it exits without writing, poll reports a hang-up and
  // read returns 0.
  close(fds[1]);
  return Child{pid, fds[0]};
}

// True once the daemon's loop runs (false if it exits first).
bool WaitUntilReady(const Child& child) {
  pollfd pfd = {child.ready_fd, POLLIN, 0};
  char c;
  // Waits up to 60 seconds; a hang-up passes poll but fails the one-byte read, giving false.
  return poll(&pfd, 1, 60000) == 1 && read(child.ready_fd, &c, 1) == 1;
}

int WaitForExit(const Child& child) {
  close(child.ready_fd);
  int status = 0;
  // A child killed by a signal yields -1 instead of an exit code.
  if (waitpid(child.pid, &status, 0) != child.pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

using DBusServiceDaemonTest = zivera::test::DBusDaemonTest;

TEST_F(DBusServiceDaemonTest, ServesItsNameAndExitsOnTerminationSignals) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    Child daemon = StartDaemon();
    ASSERT_GT(daemon.pid, 0);
    ASSERT_TRUE(WaitUntilReady(daemon));

    dbus::Bus::Options options;
    options.bus_type = dbus::Bus::SYSTEM;
    auto client = base::MakeRefCounted<dbus::Bus>(options);
    dbus::MethodCall ping(kService, "Ping");
    std::unique_ptr<dbus::Response> response =
        client->GetObjectProxy(kService, dbus::ObjectPath(kPath))
            ->CallMethodAndBlock(&ping, 25000);
    ASSERT_NE(response, nullptr);
    std::string answer;
    EXPECT_TRUE(dbus::MessageReader(response.get()).PopString(&answer));
    EXPECT_EQ(answer, "pong");

    ASSERT_EQ(kill(daemon.pid, signal_number), 0);
    EXPECT_EQ(WaitForExit(daemon), kShutdownExitCode);
    client->ShutdownAndBlock();
  }
}

TEST_F(DBusServiceDaemonTest, NameTakenElsewhereEndsTheDaemon) {
  Child first = StartDaemon();
  ASSERT_GT(first.pid, 0);
  ASSERT_TRUE(WaitUntilReady(first));

  // The second child cannot take a name the first holds under REQUIRE_PRIMARY, so it quits with
  // EX_UNAVAILABLE, which its OnShutdown turns into 42.
  Child second = StartDaemon();
  ASSERT_GT(second.pid, 0);
  // It quits before its loop would serve anything; OnShutdown still runs.
  EXPECT_EQ(WaitForExit(second), kShutdownExitCode);

  kill(first.pid, SIGTERM);
  EXPECT_EQ(WaitForExit(first), kShutdownExitCode);
}

TEST(DBusDaemonTest, NoBusMeansUnavailable) {
  // With the system bus address pointing at a missing socket, Connect() fails and Run() returns
  // EX_UNAVAILABLE in this process, with no fork.
  zivera::test::ScopedEnv env("DBUS_SYSTEM_BUS_ADDRESS",
                              "unix:path=/nonexistent/socket");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(PingDaemon(fds[1]).Run(), EX_UNAVAILABLE);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace brillo
