#ifndef DBUS_BUS_H_
#define DBUS_BUS_H_

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "dbus/object_path.h"

typedef struct sd_bus sd_bus;

namespace base {
class SingleThreadTaskRunner;
}

namespace dbus {

class ExportedObject;
class ObjectProxy;

// One connection to a message bus, used on the thread that created it. When
// that thread has a task executor, incoming calls, replies and signals are
// dispatched from its loop; without one, only blocking calls work.
class Bus {
 public:
  enum BusType {
    SESSION,
    // Honours DBUS_SYSTEM_BUS_ADDRESS, as every system-bus client does.
    SYSTEM,
    // Connects to Options::address.
    CUSTOM_ADDRESS,
  };

  enum ServiceOwnershipOptions {
    REQUIRE_PRIMARY = 0,
    REQUIRE_PRIMARY_ALLOW_REPLACEMENT = 1,
  };

  struct Options {
    BusType bus_type = SESSION;
    std::string address;
  };

  using OnOwnershipCallback =
      base::OnceCallback<void(const std::string& service_name, bool success)>;

  explicit Bus(const Options& options);
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  // Shuts down if that has not happened yet.
  ~Bus();

  // Opens the connection (once). Every other call connects on demand.
  bool Connect();
  bool IsConnected() const { return connection_ != nullptr; }

  // The unique name (":1.42") of this connection; empty when unconnected.
  std::string GetConnectionName();

  // Proxies and exported objects belong to the bus and live until it shuts
  // down; repeated calls return the same object. Null when unconnected.
  ObjectProxy* GetObjectProxy(const std::string& service_name,
                              const ObjectPath& object_path);
  ExportedObject* GetExportedObject(const ObjectPath& object_path);
  // Stops serving |object_path| and destroys its exported object.
  void UnregisterExportedObject(const ObjectPath& object_path);

  // Asks the bus daemon for |service_name|. Fails if another connection
  // holds it (the request is never queued).
  bool RequestOwnershipAndBlock(const std::string& service_name,
                                ServiceOwnershipOptions options);
  // Same, reporting the result through a task on this thread.
  void RequestOwnership(const std::string& service_name,
                        ServiceOwnershipOptions options,
                        OnOwnershipCallback on_ownership_callback);
  bool ReleaseOwnership(const std::string& service_name);

  // Drops every proxy and exported object, flushes and closes.
  void ShutdownAndBlock();
  bool shutdown_completed() const { return shutdown_completed_; }

  const scoped_refptr<base::SingleThreadTaskRunner>& GetOriginTaskRunner()
      const {
    return origin_task_runner_;
  }
  // The sd-bus connection, for code that needs more than this class offers.
  sd_bus* GetConnection() const { return connection_; }

 private:
  Options options_;
  sd_bus* connection_ = nullptr;
  bool shutdown_completed_ = false;
  scoped_refptr<base::SingleThreadTaskRunner> origin_task_runner_;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<ObjectProxy>>
      object_proxies_;
  std::map<ObjectPath, std::unique_ptr<ExportedObject>> exported_objects_;
};

}  // namespace dbus

#endif  // DBUS_BUS_H_
