// The stand-in firewall broker as its clients meet it: through the bus and
// its command line.

#include "testing/permission_broker.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include "base/time/time.h"
#include "testing/child_process.h"
#include "testing/dbus_daemon.h"

namespace zivera::test {
namespace {

// These name the broker's public service and object, which the tests call directly rather than
// through ScopedPermissionBroker.
constexpr char kService[] = "org.chromium.PermissionBroker";
constexpr char kPath[] = "/org/chromium/PermissionBroker";

class PermissionBrokerTest : public DBusDaemonTest {
 protected:
  void SetUp() override {
    DBusDaemonTest::SetUp();
    std::string error;
    ASSERT_TRUE(broker_.Start(&error)) << error;
    ASSERT_GE(sd_bus_open_system(&bus_), 0);
  }
  // Teardown runs in reverse of SetUp: this fixture's own connection, then the broker, then the
  // base fixture.
  void TearDown() override {
    bus_ = sd_bus_flush_close_unref(bus_);
    broker_.Stop();
    DBusDaemonTest::TearDown();
  }

  // The error name of a failed call, empty when the call succeeded.
  std::string ErrorOf(int r, sd_bus_error* error) {
    // The name is copied before sd_bus_error_free clears the error, which leaves it ready for the
    // next call. A successful call yields an empty name even if one was set.
    std::string name = r < 0 && error->name ? error->name : "";
    sd_bus_error_free(error);
    return name;
  }

  ScopedPermissionBroker broker_;
  sd_bus* bus_ = nullptr;
};

// Three calls with signatures or values the broker does not accept are each refused with
// InvalidArgs. "loud" is none of the modes answer, error or silent. Refused calls leave no record.
TEST_F(PermissionBrokerTest, WrongArgumentTypesAreRefused) {
  constexpr char kInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";
  sd_bus_error error = SD_BUS_ERROR_NULL;
  // No lifeline.
  int r = sd_bus_call_method(
      bus_, kService, kPath, "org.chromium.PermissionBroker",
      "RequestTcpPortAccess", &error, nullptr, "qs", 5900, "lan0");
  EXPECT_EQ(ErrorOf(r, &error), kInvalidArgs);
  // A 32-bit port.
  r = sd_bus_call_method(bus_, kService, kPath, "org.chromium.PermissionBroker",
                         "RequestTcpPortAccess", &error, nullptr, "ush", 5900,
                         "lan0", STDIN_FILENO);
  EXPECT_EQ(ErrorOf(r, &error), kInvalidArgs);
  r = sd_bus_call_method(bus_, kService, kPath,
                         "org.zivera.FakePermissionBroker", "SetMode", &error,
                         nullptr, "s", "loud");
  EXPECT_EQ(ErrorOf(r, &error), kInvalidArgs);
  EXPECT_TRUE(broker_.Events().empty());
}

// Runs the program directly with single arguments. --help exits 0, a bad value or an unknown
// option exits 64, and each prints the expected text, matched as a substring of the transcript.
TEST(PermissionBrokerProgramTest, CommandLine) {
  const struct {
    const char* argument;
    int exit_code;
    const char* output_part;
  } cases[] = {
      {"--help", 0, "--ready-fd=FD"},
      {"--ready-fd=x", 64, "needs an open descriptor"},
      {"--loud", 64, "Usage: fake_permission_broker"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    ChildProcess process;
    ASSERT_TRUE(
        process.Start({ScopedPermissionBroker::ProgramPath(), c.argument}));
    const int status = process.WaitForExit(base::Seconds(30));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit_code)
        << status;
    EXPECT_TRUE(process.WaitFor(c.output_part, base::Seconds(30),
                                /*substring=*/true))
        << process.Transcript();
  }
}

}  // namespace
}  // namespace zivera::test
