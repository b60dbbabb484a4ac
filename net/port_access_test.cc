// PortAccess against a real dbus-daemon and the stand-in broker process.

#include "net/port_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/logging.h"
#include "base/time/time.h"
#include "dbus/bus.h"
#include "testing/child_process.h"
#include "testing/dbus_daemon.h"
#include "testing/permission_broker.h"

namespace zivera::vnc::net {
namespace {

using test::ScopedPermissionBroker;

// Counts the entries in /proc/self/fd and skips "." and ".." by their leading dot. Returns -1 when
// the directory cannot be opened. The tests only compare a count taken before a step with one
// taken after it, so the absolute number never matters.
int CountOpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir)
    return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.')
      ++count;
  }
  closedir(dir);
  return count - 1;  // the directory's own descriptor
}

// Returns null instead of an unconnected bus when Connect() fails, so callers need to check only
// the pointer.
scoped_refptr<dbus::Bus> ConnectToSystemBus() {
  dbus::Bus::Options options;
  options.bus_type = dbus::Bus::SYSTEM;
  auto bus = base::MakeRefCounted<dbus::Bus>(options);
  return bus->Connect() ? bus : nullptr;
}

class PortAccessTest : public test::DBusDaemonTest {
 protected:
  // The order matters: the base fixture comes up first, then the broker starts, and only then does
  // the bus connect, so every Request() in a test can reach the broker.
  void SetUp() override {
    DBusDaemonTest::SetUp();
    std::string error;
    ASSERT_TRUE(broker_.Start(&error)) << error;
    bus_ = ConnectToSystemBus();
    ASSERT_TRUE(bus_);
  }

  // TearDown undoes SetUp in reverse order. The bus shuts down before the broker stops, and both
  // go before the base fixture is torn down.
  void TearDown() override {
    bus_->ShutdownAndBlock();
    broker_.Stop();
    DBusDaemonTest::TearDown();
  }

  ScopedPermissionBroker broker_;
  scoped_refptr<dbus::Bus> bus_;
};

TEST_F(PortAccessTest, OpensThePortUntilDestroyed) {
  const struct {
    const char* interface;
    const char* logged_as;
  } cases[] = {{"lan0", "lan0"}, {"", "any"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interface);
    const std::string event_suffix = std::string(" 5900 ") + c.interface;
    // The capture is created per iteration and before Request(), so it sees this case's "opened"
    // and "releasing" lines and nothing from the earlier case.
    logging::ScopedLogCapture capture;
    std::unique_ptr<PortAccess> access =
        PortAccess::Request(bus_, 5900, c.interface);
    ASSERT_TRUE(access);
    EXPECT_TRUE(capture.Contains(
        logging::LOGGING_INFO,
        std::string("PortAccess: opened TCP 5900 on ") + c.logged_as));
    // This is an exact match of the whole list. It holds on the second pass only because the first
    // pass's port was released before the loop went on.
    EXPECT_EQ(
        broker_.OpenPorts(),
        std::vector<ScopedPermissionBroker::OpenPort>({{5900, c.interface}}));

    // Destroying the PortAccess closes the lifeline's write end. The broker learns of this on its
    // own time, so the event is waited for before OpenPorts() is checked.
    access.reset();
    EXPECT_TRUE(capture.Contains(
        logging::LOGGING_INFO,
        std::string("PortAccess: releasing TCP 5900 on ") + c.interface));
    EXPECT_TRUE(broker_.WaitForEvent("released" + event_suffix));
    EXPECT_TRUE(broker_.OpenPorts().empty());
  }
}

// Whatever the broker answers short of yes, nothing stays open: the
// daemon's ends of the lifeline are closed when Request() returns.
TEST_F(PortAccessTest, RefusalLeavesNothingOpen) {
  const struct {
    const char* name;
    bool answer;
    const char* mode;
    logging::LogSeverity severity;
    const char* line;
  } cases[] = {
      {"denied", false, "answer", logging::LOGGING_ERROR,
       "PortAccess: broker denied port 5900 on lan0"},
      {"error reply", true, "error", logging::LOGGING_WARNING,
       "PortAccess: no response from PermissionBroker (broker down?)"},
  };
  // The broker's event log persists across cases, so the second pass waits for the second "closed
  // 5900 lan0" (refusals is 1, then 2) rather than matching the first pass's event again.
  int refusals = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(broker_.SetAnswer(c.answer));
    ASSERT_TRUE(broker_.SetMode(c.mode));
    const size_t events_before = broker_.Events().size();
    // Taken before Request(), so any descriptor that Request() leaves behind on its failure path
    // shows up as a difference.
    const int descriptors_before = CountOpenDescriptors();
    logging::ScopedLogCapture capture;
    EXPECT_FALSE(PortAccess::Request(bus_, 5900, "lan0"));
    EXPECT_TRUE(capture.Contains(c.severity, c.line));
    EXPECT_EQ(CountOpenDescriptors(), descriptors_before);
    EXPECT_TRUE(broker_.WaitForEvent("closed 5900 lan0", ++refusals));
    // Each refusal adds exactly two broker events, the last of them the close. Any extra event,
    // such as an open, would break this count.
    EXPECT_EQ(broker_.Events().size(), events_before + 2);
    EXPECT_TRUE(broker_.OpenPorts().empty());
  }
}

TEST_F(PortAccessTest, SilentBrokerTimesOut) {
  // In "silent" mode the broker never replies, so Request() can only end through its own call
  // time-out (up to 5 s, per the header).
  ASSERT_TRUE(broker_.SetMode("silent"));
  logging::ScopedLogCapture capture;
  EXPECT_FALSE(PortAccess::Request(bus_, 5900, "lan0"));
  EXPECT_TRUE(capture.Contains(
      logging::LOGGING_WARNING,
      "PortAccess: no response from PermissionBroker (broker down?)"));
  // The call failed by its own time-out, and the lifeline closed with it.
  EXPECT_TRUE(capture.ContainsSubstring("Timeout"));
  EXPECT_TRUE(broker_.WaitForEvent("closed 5900 lan0"));
}

TEST_F(PortAccessTest, MissingBrokerFailsAtOnce) {
  // The broker is stopped before the call, so the bus itself replies with ServiceUnknown and
  // Request() returns without waiting.
  broker_.Stop();
  logging::ScopedLogCapture capture;
  EXPECT_FALSE(PortAccess::Request(bus_, 5900, "lan0"));
  EXPECT_TRUE(capture.Contains(
      logging::LOGGING_WARNING,
      "PortAccess: no response from PermissionBroker (broker down?)"));
  // The bus answered for the absent broker; nothing waited for a time-out.
  EXPECT_TRUE(
      capture.ContainsSubstring("org.freedesktop.DBus.Error.ServiceUnknown"));
}

TEST_F(PortAccessTest, NullBusYieldsNull) {
  // With a null bus, Request() returns null before reaching the broker, so the broker records no
  // event at all.
  EXPECT_FALSE(PortAccess::Request(nullptr, 5900, "lan0"));
  EXPECT_TRUE(broker_.Events().empty());
}

// The kernel closes a dead holder's lifeline; the broker notices.
TEST_F(PortAccessTest, KilledHolderReleasesThePort) {
  // This pipe carries one byte from child to parent once the child holds its port. O_CLOEXEC keeps
  // both ends out of any program either process starts.
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    // The child connects to the bus on its own instead of reusing the parent's bus_ connection.
    scoped_refptr<dbus::Bus> bus = ConnectToSystemBus();
    std::unique_ptr<PortAccess> access =
        bus ? PortAccess::Request(bus, 5901, "lan0") : nullptr;
    // The child exits without writing, so the parent's wait for the ready byte fails and
    // holder_ready is false.
    if (!access)
      _exit(1);
    (void)!write(ready[1], "r", 1);
    // pause() keeps the PortAccess alive until SIGKILL arrives. Its destructor never runs, so only
    // the kernel closing the dead process's descriptors can release the port.
    pause();
    _exit(0);
  }
  ASSERT_GT(holder, 0);
  close(ready[1]);
  const bool holder_ready = test::WaitForReadyByte(ready[0], base::Seconds(30));
  // The child is killed and reaped before the ASSERT, so a failed readiness check leaves no child
  // behind.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_TRUE(holder_ready);
  // Port 5901 keeps this holder apart from the 5900 used by the other tests and by the parent's
  // own fixture.
  EXPECT_TRUE(broker_.WaitForEvent("open 5901 lan0"));
  EXPECT_TRUE(broker_.WaitForEvent("released 5901 lan0"));
  EXPECT_TRUE(broker_.OpenPorts().empty());
}

TEST_F(PortAccessTest, LeavesNoDescriptorBehind) {
  const int before = CountOpenDescriptors();
  std::unique_ptr<PortAccess> access = PortAccess::Request(bus_, 5900, "lan0");
  ASSERT_TRUE(access);
  // Only the write end of the lifeline stays.
  EXPECT_EQ(CountOpenDescriptors(), before + 1);

  // A program started meanwhile does not inherit the lifeline, so it cannot
  // keep the port open after we let go of it.
  {
    // The child is started while the lifeline is open. If it inherited the write end, the broker
    // would see no release until the child exited.
    test::ChildProcess child;
    ASSERT_TRUE(child.Start({"/bin/sleep", "1000"}));
    const int with_child = CountOpenDescriptors();
    access.reset();
    EXPECT_TRUE(broker_.WaitForEvent("released 5900 lan0"));
    // A zero wait returning -1 shows the child is still running, so the release above happened
    // while it was alive.
    EXPECT_EQ(child.WaitForExit(base::TimeDelta()), -1);
    // Exactly one descriptor goes away with the reset: the lifeline's write end.
    EXPECT_EQ(CountOpenDescriptors(), with_child - 1);
  }
  EXPECT_EQ(CountOpenDescriptors(), before);
}

}  // namespace
}  // namespace zivera::vnc::net
