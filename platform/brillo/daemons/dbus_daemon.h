#ifndef BRILLO_DAEMONS_DBUS_DAEMON_H_
#define BRILLO_DAEMONS_DBUS_DAEMON_H_

#include <string>

#include "base/memory/scoped_refptr.h"
#include "brillo/daemons/daemon.h"
#include "brillo/dbus/async_event_sequencer.h"
#include "dbus/bus.h"

namespace brillo {

// A daemon with a connection to the system bus, made in OnInit().
class DBusDaemon : public Daemon {
 public:
  DBusDaemon();
  ~DBusDaemon() override;

 protected:
  // EX_UNAVAILABLE when the system bus cannot be reached.
  int OnInit() override;

  scoped_refptr<dbus::Bus> bus_;
};

// A daemon that serves |service_name| on the system bus: OnInit() connects,
// calls RegisterDBusObjectsAsync() and, once every step it started has
// completed, takes the name. The loop then runs until a termination signal.
class DBusServiceDaemon : public DBusDaemon {
 public:
  explicit DBusServiceDaemon(const std::string& service_name);
  ~DBusServiceDaemon() override;

 protected:
  int OnInit() override;
  // Exports the daemon's objects, handing each asynchronous step a handler
  // from |sequencer|.
  virtual void RegisterDBusObjectsAsync(
      dbus_utils::AsyncEventSequencer* sequencer);

 private:
  // A name that cannot be taken ends the daemon with EX_UNAVAILABLE.
  void TakeServiceOwnership(bool success);

  const std::string service_name_;
};

}  // namespace brillo

#endif  // BRILLO_DAEMONS_DBUS_DAEMON_H_
