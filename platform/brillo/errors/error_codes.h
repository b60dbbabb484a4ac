#ifndef BRILLO_ERRORS_ERROR_CODES_H_
#define BRILLO_ERRORS_ERROR_CODES_H_

namespace brillo::errors::dbus {

// Errors of this domain reach D-Bus callers with their code as the error
// name and their message as the error message.
inline constexpr char kDomain[] = "dbus";

}  // namespace brillo::errors::dbus

#endif  // BRILLO_ERRORS_ERROR_CODES_H_
