#ifndef DBUS_OBJECT_PROXY_H_
#define DBUS_OBJECT_PROXY_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/functional/callback.h"
#include "dbus/error.h"
#include "dbus/message.h"
#include "dbus/object_path.h"

#include <systemd/sd-bus.h>

namespace dbus {

class Bus;

// A remote object: one service name and object path on a bus. Owned by the
// bus (Bus::GetObjectProxy) and used on the bus's thread.
class ObjectProxy {
 public:
  // libdbus' default of 25 s.
  static constexpr int TIMEOUT_USE_DEFAULT = -1;
  static constexpr int TIMEOUT_INFINITE = 0x7fffffff;

  // Null when the call failed (error reply, time-out, no connection).
  using ResponseCallback = base::OnceCallback<void(Response*)>;
  // Exactly one of the two is non-null.
  using ResponseOrErrorCallback =
      base::OnceCallback<void(Response*, ErrorResponse*)>;
  using SignalCallback = base::RepeatingCallback<void(Signal*)>;
  using OnConnectedCallback =
      base::OnceCallback<void(const std::string& interface_name,
                              const std::string& signal_name,
                              bool success)>;

  ObjectProxy(Bus* bus,
              const std::string& service_name,
              const ObjectPath& object_path);
  ObjectProxy(const ObjectProxy&) = delete;
  ObjectProxy& operator=(const ObjectProxy&) = delete;
  // Pending replies are dropped and signal matches removed.
  ~ObjectProxy();

  // Calls a method and waits at most |timeout_ms| for the reply. Null on an
  // error reply or time-out; the failure is logged.
  std::unique_ptr<Response> CallMethodAndBlock(MethodCall* method_call,
                                               int timeout_ms);
  // Same, also giving the error name and message to the caller.
  std::unique_ptr<Response> CallMethodAndBlockWithErrorDetails(
      MethodCall* method_call,
      int timeout_ms,
      Error* error);

  // Sends the call and returns; the callback runs on this thread's loop.
  void CallMethod(MethodCall* method_call,
                  int timeout_ms,
                  ResponseCallback callback);
  void CallMethodWithErrorResponse(MethodCall* method_call,
                                   int timeout_ms,
                                   ResponseOrErrorCallback callback);

  // Runs |signal_callback| for each matching signal from this object. The
  // match is installed before this returns; |on_connected_callback| is
  // posted to this thread's loop with the outcome.
  void ConnectToSignal(const std::string& interface_name,
                       const std::string& signal_name,
                       SignalCallback signal_callback,
                       OnConnectedCallback on_connected_callback);

  const std::string& service_name() const { return service_name_; }
  const ObjectPath& object_path() const { return object_path_; }

 private:
  struct PendingCall;
  struct SignalMatch;

  static int OnReply(sd_bus_message* reply, void* userdata, sd_bus_error*);
  static int OnSignal(sd_bus_message* message, void* userdata, sd_bus_error*);

  void StartCall(MethodCall* method_call,
                 int timeout_ms,
                 ResponseOrErrorCallback callback);

  Bus* const bus_;
  const std::string service_name_;
  const ObjectPath object_path_;
  uint64_t next_call_id_ = 0;
  std::map<uint64_t, std::unique_ptr<PendingCall>> pending_calls_;
  std::vector<std::unique_ptr<SignalMatch>> signal_matches_;
};

}  // namespace dbus

#endif  // DBUS_OBJECT_PROXY_H_
