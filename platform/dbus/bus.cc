/*
 * Wraps one sd-bus connection in dbus::Bus. Connect opens it lazily from Options and, when the
 * calling thread has a task runner, attaches it to that thread's sd-event loop so messages are
 * dispatched there. The bus owns proxies and exported objects in maps keyed by name and path,
 * handing out raw pointers. Those pointers stay valid until ShutdownAndBlock clears the maps and
 * closes the connection, after which Connect fails.
 */
#include "dbus/bus.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/task/sd_event_loop.h"
#include "base/task/single_thread_task_runner.h"
#include "dbus/exported_object.h"
#include "dbus/object_proxy.h"

namespace dbus {
namespace {

int OpenConnection(const Bus::Options& options, sd_bus** connection) {
  switch (options.bus_type) {
    case Bus::SYSTEM:
      return sd_bus_open_system(connection);
    case Bus::SESSION:
      return sd_bus_open_user(connection);
    case Bus::CUSTOM_ADDRESS:
      break;
  }
  // A custom address is set up by hand. Marking the connection as a bus client makes sd-bus
  // register with the daemon on start, and fd negotiation lets messages carry file descriptors.
  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r < 0)
    return r;
  r = sd_bus_set_address(bus, options.address.c_str());
  if (r >= 0)
    r = sd_bus_set_bus_client(bus, 1);
  if (r >= 0)
    r = sd_bus_negotiate_fds(bus, 1);
  if (r >= 0)
    r = sd_bus_start(bus);
  // A failed step releases the half-built connection and leaves *connection untouched.
  if (r < 0) {
    sd_bus_unref(bus);
    return r;
  }
  *connection = bus;
  return 0;
}

}  // namespace

Bus::Bus(const Options& options) : options_(options) {}

Bus::~Bus() {
  if (!shutdown_completed_)
    ShutdownAndBlock();
}

bool Bus::Connect() {
  // Every accessor calls Connect, so an open connection returns at once.
  if (connection_)
    return true;
  if (shutdown_completed_)
    return false;
  int r = OpenConnection(options_, &connection_);
  if (r < 0) {
    connection_ = nullptr;
    LOG(ERROR) << "Failed to connect to the bus: " << strerror(-r);
    return false;
  }
  // The loop and task runner recorded are those of whichever thread connects first, and that can
  // be any accessor connecting on demand.
  if (base::SingleThreadTaskRunner::HasCurrentDefault()) {
    origin_task_runner_ = base::SingleThreadTaskRunner::GetCurrentDefault();
    r = sd_bus_attach_event(connection_, base::CurrentSdEvent(),
                            SD_EVENT_PRIORITY_NORMAL);
    if (r < 0) {
      LOG(ERROR) << "Cannot attach the bus to the task loop: " << strerror(-r);
      // sd_bus_flush_close_unref returns null, so this also resets connection_, and a later
      // Connect tries again.
      connection_ = sd_bus_flush_close_unref(connection_);
      return false;
    }
  }
  return true;
}

std::string Bus::GetConnectionName() {
  const char* name = nullptr;
  if (!Connect() || sd_bus_get_unique_name(connection_, &name) < 0 || !name)
    return std::string();
  return name;
}

ObjectProxy* Bus::GetObjectProxy(const std::string& service_name,
                                 const ObjectPath& object_path) {
  if (!Connect())
    return nullptr;
  auto key = std::make_pair(service_name, object_path.value());
  // operator[] inserts an empty slot on first use, which is then filled. Later calls with the same
  // service and path return the same proxy.
  std::unique_ptr<ObjectProxy>& proxy = object_proxies_[key];
  if (!proxy)
    proxy = std::make_unique<ObjectProxy>(this, service_name, object_path);
  return proxy.get();
}

ExportedObject* Bus::GetExportedObject(const ObjectPath& object_path) {
  if (!Connect())
    return nullptr;
  std::unique_ptr<ExportedObject>& object = exported_objects_[object_path];
  if (!object)
    object = std::make_unique<ExportedObject>(this, object_path);
  return object.get();
}

void Bus::UnregisterExportedObject(const ObjectPath& object_path) {
  exported_objects_.erase(object_path);
}

bool Bus::RequestOwnershipAndBlock(const std::string& service_name,
                                   ServiceOwnershipOptions options) {
  if (!Connect())
    return false;
  uint64_t flags = 0;
  // Neither option asks to replace an owner or to queue, so a name held by another connection is
  // neither taken over nor waited for.
  if (options == REQUIRE_PRIMARY_ALLOW_REPLACEMENT)
    flags |= SD_BUS_NAME_ALLOW_REPLACEMENT;
  int r = sd_bus_request_name(connection_, service_name.c_str(), flags);
  // -EALREADY means this connection already owns the name, which counts as success.
  if (r < 0 && r != -EALREADY) {
    LOG(ERROR) << "Failed to get the ownership of " << service_name << ": "
               << strerror(-r);
    return false;
  }
  return true;
}

void Bus::RequestOwnership(const std::string& service_name,
                           ServiceOwnershipOptions options,
                           OnOwnershipCallback on_ownership_callback) {
  bool success = RequestOwnershipAndBlock(service_name, options);
  // The result is always delivered later as a task, never inside this call. With no current task
  // runner the callback is dropped unrun.
  if (base::SingleThreadTaskRunner::HasCurrentDefault()) {
    base::SingleThreadTaskRunner::GetCurrentDefault()->PostTask(
        FROM_HERE,
        base::OnceClosure([callback = std::move(on_ownership_callback),
                           service_name, success]() mutable {
          std::move(callback).Run(service_name, success);
        }));
  }
}

bool Bus::ReleaseOwnership(const std::string& service_name) {
  // Unlike the other calls, this does not connect on demand.
  if (!connection_)
    return false;
  return sd_bus_release_name(connection_, service_name.c_str()) >= 0;
}

void Bus::ShutdownAndBlock() {
  // Proxies and objects hold slots on the connection; they go first.
  object_proxies_.clear();
  exported_objects_.clear();
  if (connection_) {
    // Detaching from the event loop before closing keeps it from dispatching on a closing
    // connection.
    sd_bus_detach_event(connection_);
    connection_ = sd_bus_flush_close_unref(connection_);
  }
  // Set even when no connection was ever opened, so a bus shut down unused can never connect.
  shutdown_completed_ = true;
}

}  // namespace dbus
