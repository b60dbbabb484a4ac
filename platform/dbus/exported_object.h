#ifndef DBUS_EXPORTED_OBJECT_H_
#define DBUS_EXPORTED_OBJECT_H_

#include <systemd/sd-bus.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "base/functional/callback.h"
#include "dbus/message.h"
#include "dbus/object_path.h"

namespace dbus {

class Bus;

// An object this process serves at one path. Owned by the bus
// (Bus::GetExportedObject) and used on the bus's thread.
class ExportedObject {
 public:
  // Sends the reply. Running it with null replies with an error; dropping
  // it without running it does too, so that callers never wait in vain.
  using ResponseSender =
      base::OnceCallback<void(std::unique_ptr<Response> response)>;
  using MethodCallCallback =
      base::RepeatingCallback<void(MethodCall* method_call,
                                   ResponseSender response_sender)>;
  using OnExportedCallback =
      base::OnceCallback<void(const std::string& interface_name,
                              const std::string& method_name,
                              bool success)>;

  ExportedObject(Bus* bus, const ObjectPath& object_path);
  ExportedObject(const ExportedObject&) = delete;
  ExportedObject& operator=(const ExportedObject&) = delete;
  ~ExportedObject();

  // Serves |method_name| of |interface_name|. False if it is served already
  // or the object cannot be registered with the connection.
  bool ExportMethodAndBlock(const std::string& interface_name,
                            const std::string& method_name,
                            MethodCallCallback method_call_callback);
  // Same; the outcome is posted to this thread's loop.
  void ExportMethod(const std::string& interface_name,
                    const std::string& method_name,
                    MethodCallCallback method_call_callback,
                    OnExportedCallback on_exported_callback);

  // Emits |signal| from this object's path.
  void SendSignal(Signal* signal);

  // Stops serving every method.
  void Unregister();

  const ObjectPath& object_path() const { return object_path_; }

 private:
  static int OnMessage(sd_bus_message* message,
                       void* userdata,
                       sd_bus_error* error);

  Bus* const bus_;
  const ObjectPath object_path_;
  sd_bus_slot* slot_ = nullptr;
  std::map<std::pair<std::string, std::string>, MethodCallCallback> methods_;
};

}  // namespace dbus

#endif  // DBUS_EXPORTED_OBJECT_H_
