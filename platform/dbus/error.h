#ifndef DBUS_ERROR_H_
#define DBUS_ERROR_H_

#include <string>

namespace dbus {

// A D-Bus error as a caller sees it: a name such as
// "org.freedesktop.DBus.Error.ServiceUnknown" and a human-readable message.
class Error {
 public:
  Error() = default;
  Error(std::string name, std::string message)
      : name_(std::move(name)), message_(std::move(message)) {}

  bool IsValid() const { return !name_.empty(); }
  const std::string& name() const { return name_; }
  const std::string& message() const { return message_; }

 private:
  std::string name_;
  std::string message_;
};

}  // namespace dbus

#endif  // DBUS_ERROR_H_
