/*
 * Sends the two error replies for typed handlers: InvalidArgs for arguments that do not match, and
 * a handler's brillo::Error converted by GetDBusError.
 */
#include "brillo/dbus/dbus_method_handler.h"

namespace brillo::dbus_utils::internal {

void SendInvalidArgs(dbus::MethodCall* method_call, ResponseSender sender) {
  std::move(sender).Run(CreateDBusErrorResponse(
      method_call, "org.freedesktop.DBus.Error.InvalidArgs",
      "failed to read arguments"));
}

void SendError(dbus::MethodCall* method_call,
               ResponseSender sender,
               const brillo::Error* error) {
  std::move(sender).Run(GetDBusError(method_call, error));
}

}  // namespace brillo::dbus_utils::internal
