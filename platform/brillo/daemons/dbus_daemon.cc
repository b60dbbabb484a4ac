/*
 * Layers the D-Bus setup onto Daemon's init chain. DBusDaemon::OnInit() runs the base init, then
 * connects a Bus to the system bus. DBusServiceDaemon::OnInit() builds on that: it lets the
 * subclass register its objects through a sequencer and claims the service name once every handler
 * it handed out has reported. Each level returns the lower level's non-EX_OK code unchanged, so
 * nothing above a failed step runs.
 */
#include "brillo/daemons/dbus_daemon.h"

#include <sysexits.h>

#include "base/functional/bind.h"
#include "base/logging.h"

namespace brillo {

DBusDaemon::DBusDaemon() = default;

DBusDaemon::~DBusDaemon() {
  // bus_ stays null if the base init failed before the bus was made; only a bus that exists is
  // shut down here.
  if (bus_)
    bus_->ShutdownAndBlock();
}

int DBusDaemon::OnInit() {
  int exit_code = Daemon::OnInit();
  if (exit_code != EX_OK)
    return exit_code;
  dbus::Bus::Options options;
  options.bus_type = dbus::Bus::SYSTEM;
  bus_ = base::MakeRefCounted<dbus::Bus>(options);
  if (!bus_->Connect()) {
    LOG(ERROR) << "Failed to connect to the system bus";
    return EX_UNAVAILABLE;
  }
  return EX_OK;
}

DBusServiceDaemon::DBusServiceDaemon(const std::string& service_name)
    : service_name_(service_name) {}

DBusServiceDaemon::~DBusServiceDaemon() = default;

int DBusServiceDaemon::OnInit() {
  int exit_code = DBusDaemon::OnInit();
  if (exit_code != EX_OK)
    return exit_code;
  dbus_utils::AsyncEventSequencer sequencer;
  RegisterDBusObjectsAsync(&sequencer);
  // The completion action may run after OnInit() returns, so the daemon must outlive every pending
  // handler.
  sequencer.OnAllTasksCompletedCall(base::BindOnce(
      &DBusServiceDaemon::TakeServiceOwnership, base::Unretained(this)));
  return EX_OK;
}

void DBusServiceDaemon::RegisterDBusObjectsAsync(
    dbus_utils::AsyncEventSequencer* /*sequencer*/) {}

void DBusServiceDaemon::TakeServiceOwnership(bool success) {
  CHECK(success) << "Init of one or more objects has failed.";
  if (!bus_->RequestOwnershipAndBlock(service_name_,
                                      dbus::Bus::REQUIRE_PRIMARY)) {
    LOG(ERROR) << "Unable to take ownership of " << service_name_;
    QuitWithExitCode(EX_UNAVAILABLE);
  }
}

}  // namespace brillo
