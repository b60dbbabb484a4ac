#ifndef DBUS_OBJECT_PATH_H_
#define DBUS_OBJECT_PATH_H_

#include <ostream>
#include <string>

namespace dbus {

// A D-Bus object path such as "/org/zivera/VncManager".
class ObjectPath {
 public:
  ObjectPath() = default;
  explicit ObjectPath(const std::string& value) : value_(value) {}

  const std::string& value() const { return value_; }
  // True for "/" and for "/a/b" made of [A-Za-z0-9_] elements.
  bool IsValid() const;

  bool operator==(const ObjectPath& other) const = default;
  bool operator<(const ObjectPath& other) const {
    return value_ < other.value_;
  }

 private:
  std::string value_;
};

std::ostream& operator<<(std::ostream& out, const ObjectPath& path);

}  // namespace dbus

#endif  // DBUS_OBJECT_PATH_H_
