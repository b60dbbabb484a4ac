/*
 * Checks ScopedDBusDaemon from a client's side. SystemBusId connects through sd-bus to whatever
 * DBUS_SYSTEM_BUS_ADDRESS names and asks the bus for its id, so different ids mean different
 * daemons. The tests cover the fixture's exported address, nested daemons that take over the
 * variable and then restore it, and a stopped daemon that no longer answers.
 */
#include "testing/dbus_daemon.h"

#include <stdlib.h>
#include <systemd/sd-bus.h>

#include <string>

#include <gtest/gtest.h>

namespace zivera::test {
namespace {

// Asks the bus at DBUS_SYSTEM_BUS_ADDRESS for its id, as any system-bus
// client would find it.
std::string SystemBusId() {
  sd_bus* bus = nullptr;
  // Any failure, whether opening the connection or the call, yields an empty id, which the tests
  // read as "no bus answered".
  if (sd_bus_open_system(&bus) < 0)
    return std::string();
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  std::string id;
  // GetId on the bus itself takes no arguments, hence the empty signature.
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "GetId", &error, &reply,
                         "") >= 0) {
    const char* text = nullptr;
    if (sd_bus_message_read(reply, "s", &text) >= 0)
      id = text;
  }
  // Cleanup runs on every path; reply is still null when the call failed.
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  return id;
}

using DBusDaemonFixtureTest = DBusDaemonTest;

TEST_F(DBusDaemonFixtureTest, SystemBusAddressPointsAtPrivateDaemon) {
  ASSERT_NE(getenv("DBUS_SYSTEM_BUS_ADDRESS"), nullptr);
  EXPECT_EQ(bus_address(), getenv("DBUS_SYSTEM_BUS_ADDRESS"));
  EXPECT_EQ(bus_address().rfind("unix:path=", 0), 0u) << bus_address();
  EXPECT_EQ(SystemBusId().size(), 32u);
}

TEST(ScopedDBusDaemonTest, EachDaemonIsPrivateAndRestoresTheAddress) {
  // A known bogus value is set first, so its restoration can be observed at the end.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  {
    ScopedDBusDaemon outer;
    ASSERT_TRUE(outer.Start());
    const std::string outer_id = SystemBusId();
    ASSERT_FALSE(outer_id.empty());
    {
      ScopedDBusDaemon inner;
      ASSERT_TRUE(inner.Start());
      EXPECT_NE(inner.address(), outer.address());
      const std::string inner_id = SystemBusId();
      ASSERT_FALSE(inner_id.empty());
      EXPECT_NE(inner_id, outer_id);
    }
    // Once the inner daemon is destroyed, the variable names the outer daemon again.
    EXPECT_EQ(getenv("DBUS_SYSTEM_BUS_ADDRESS"), outer.address());
    EXPECT_EQ(SystemBusId(), outer_id);
  }
  EXPECT_STREQ(getenv("DBUS_SYSTEM_BUS_ADDRESS"), "unix:path=/nonexistent");
  // Unset so the value does not leak into later tests in the same process.
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(ScopedDBusDaemonTest, StoppedDaemonNoLongerAnswers) {
  ScopedDBusDaemon daemon;
  ASSERT_TRUE(daemon.Start());
  const std::string address = daemon.address();
  daemon.Stop();
  EXPECT_FALSE(daemon.IsRunning());
  // Stop already restored the variable, so the test points it back at the dead daemon's address
  // explicitly.
  ScopedEnv env("DBUS_SYSTEM_BUS_ADDRESS", address);
  EXPECT_TRUE(SystemBusId().empty());
}

}  // namespace
}  // namespace zivera::test
