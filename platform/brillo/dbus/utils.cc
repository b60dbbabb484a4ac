/*
 * Builds D-Bus error replies to a method call, mapping a brillo::Error chain onto an error name
 * and message.
 */
#include "brillo/dbus/utils.h"

#include "brillo/errors/error_codes.h"

namespace brillo::dbus_utils {

std::unique_ptr<dbus::Response> CreateDBusErrorResponse(
    dbus::MethodCall* method_call,
    const std::string& error_name,
    const std::string& error_message) {
  return dbus::ErrorResponse::FromMethodCall(method_call, error_name,
                                             error_message);
}

std::unique_ptr<dbus::Response> GetDBusError(dbus::MethodCall* method_call,
                                             const brillo::Error* error) {
  // A null error still gets a reply, named org.freedesktop.DBus.Error.Failed with the message
  // "unknown error".
  if (!error) {
    return CreateDBusErrorResponse(
        method_call, "org.freedesktop.DBus.Error.Failed", "unknown error");
  }
  // The search starts at the outermost error. For a chain with outer domain "io" and inner domain
  // "dbus" with code "A.B", the reply is named "A.B" and carries the inner error's message.
  if (const Error* dbus_error =
          error->FindErrorOfDomain(brillo::errors::dbus::kDomain)) {
    return CreateDBusErrorResponse(method_call, dbus_error->GetCode(),
                                   dbus_error->GetMessage());
  }
  return CreateDBusErrorResponse(
      method_call, "org.freedesktop.DBus.Error.Failed", error->GetMessage());
}

}  // namespace brillo::dbus_utils
