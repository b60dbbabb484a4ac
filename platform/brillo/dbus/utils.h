#ifndef BRILLO_DBUS_UTILS_H_
#define BRILLO_DBUS_UTILS_H_

#include <memory>
#include <string>

#include "brillo/errors/error.h"
#include "dbus/message.h"

namespace brillo::dbus_utils {

std::unique_ptr<dbus::Response> CreateDBusErrorResponse(
    dbus::MethodCall* method_call,
    const std::string& error_name,
    const std::string& error_message);

// The D-Bus error for |error|: an error of the D-Bus domain in the chain
// gives its code as the name and its message; anything else becomes
// "org.freedesktop.DBus.Error.Failed" with the outermost message.
std::unique_ptr<dbus::Response> GetDBusError(dbus::MethodCall* method_call,
                                             const brillo::Error* error);

}  // namespace brillo::dbus_utils

#endif  // BRILLO_DBUS_UTILS_H_
