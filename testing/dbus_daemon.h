#ifndef TESTING_DBUS_DAEMON_H_
#define TESTING_DBUS_DAEMON_H_

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "testing/scoped_env.h"
#include "testing/scoped_temp_dir.h"

namespace zivera::test {

// A private dbus-daemon on a unix socket in a temporary directory, configured
// like a system bus that allows everything. While it runs,
// DBUS_SYSTEM_BUS_ADDRESS points at it, so code that opens "the system bus"
// talks to this daemon. Destruction kills and reaps the daemon and restores
// the variable.
class ScopedDBusDaemon {
 public:
  // The bus configuration for a socket path.
  using ConfigMaker = std::function<std::string(const std::string& socket)>;
  enum class Role {
    kSystemBus,
    // Another bus beside the system bus: DBUS_SYSTEM_BUS_ADDRESS is left
    // alone; clients connect to address().
    kOtherBus,
  };

  ScopedDBusDaemon();
  // A bus with the configuration `make_config` writes instead of the
  // allow-everything one. Its directory is open to every user, so that
  // clients under other user ids can reach the socket.
  explicit ScopedDBusDaemon(ConfigMaker make_config);
  explicit ScopedDBusDaemon(Role role);
  ScopedDBusDaemon(const ScopedDBusDaemon&) = delete;
  ScopedDBusDaemon& operator=(const ScopedDBusDaemon&) = delete;
  ~ScopedDBusDaemon();

  // Starts the daemon and waits until it reports its address. On failure
  // returns false and fills |error| (when given).
  bool Start(std::string* error = nullptr);
  void Stop();

  bool IsRunning() const { return pid_ > 0; }
  // "unix:path=...,guid=..." as printed by the daemon.
  const std::string& address() const { return address_; }

 private:
  const Role role_ = Role::kSystemBus;
  ScopedTempDir dir_;
  ConfigMaker make_config_;
  bool open_to_all_users_ = false;
  pid_t pid_ = -1;
  std::string address_;
  std::unique_ptr<ScopedEnv> env_;
};

// Test fixture: every test gets its own bus. Subclasses that override
// SetUp()/TearDown() must call the base versions.
class DBusDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::string& bus_address() const { return daemon_.address(); }
  ScopedDBusDaemon& dbus_daemon() { return daemon_; }

 private:
  ScopedDBusDaemon daemon_;
};

}  // namespace zivera::test

#endif  // TESTING_DBUS_DAEMON_H_
