#ifndef BRILLO_DBUS_DBUS_METHOD_INVOKER_H_
#define BRILLO_DBUS_DBUS_METHOD_INVOKER_H_

#include <memory>
#include <string>

#include "base/location.h"
#include "brillo/dbus/data_serialization.h"
#include "brillo/errors/error.h"
#include "brillo/errors/error_codes.h"
#include "dbus/error.h"
#include "dbus/message.h"
#include "dbus/object_proxy.h"

// Typed blocking calls: arguments written from their C++ types, results
// read back into pointers, D-Bus errors turned into brillo errors of the
// D-Bus domain (code = error name).
namespace brillo::dbus_utils {

template <typename... Args>
std::unique_ptr<dbus::Response> CallMethodAndBlockWithTimeout(
    int timeout_ms,
    dbus::ObjectProxy* object,
    const std::string& interface_name,
    const std::string& method_name,
    ErrorPtr* error,
    const Args&... args) {
  dbus::MethodCall call(interface_name, method_name);
  dbus::MessageWriter writer(&call);
  (AppendValueToWriter(&writer, args), ...);
  dbus::Error dbus_error;
  std::unique_ptr<dbus::Response> response =
      object->CallMethodAndBlockWithErrorDetails(&call, timeout_ms,
                                                 &dbus_error);
  if (!response) {
    Error::AddTo(error, FROM_HERE, errors::dbus::kDomain, dbus_error.name(),
                 dbus_error.message());
  }
  return response;
}

template <typename... Args>
std::unique_ptr<dbus::Response> CallMethodAndBlock(
    dbus::ObjectProxy* object,
    const std::string& interface_name,
    const std::string& method_name,
    ErrorPtr* error,
    const Args&... args) {
  return CallMethodAndBlockWithTimeout(dbus::ObjectProxy::TIMEOUT_USE_DEFAULT,
                                       object, interface_name, method_name,
                                       error, args...);
}

// Reads exactly |results| from |message|; false (with |error| set) when the
// reply is missing, shorter, longer or of other types.
template <typename... Results>
bool ExtractMethodCallResults(dbus::Message* message,
                              ErrorPtr* error,
                              Results*... results) {
  if (!message) {
    Error::AddTo(error, FROM_HERE, errors::dbus::kDomain,
                 "org.freedesktop.DBus.Error.NoReply", "no reply");
    return false;
  }
  dbus::MessageReader reader(message);
  bool success = (PopValueFromReader(&reader, results) && ...);
  if (!success || reader.HasMoreData()) {
    Error::AddTo(error, FROM_HERE, errors::dbus::kDomain,
                 "org.freedesktop.DBus.Error.InvalidSignature",
                 "unexpected reply signature " + message->GetSignature());
    return false;
  }
  return true;
}

}  // namespace brillo::dbus_utils

#endif  // BRILLO_DBUS_DBUS_METHOD_INVOKER_H_
