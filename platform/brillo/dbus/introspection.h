#ifndef BRILLO_DBUS_INTROSPECTION_H_
#define BRILLO_DBUS_INTROSPECTION_H_

#include <string>
#include <vector>

namespace brillo::dbus_utils {

// What org.freedesktop.DBus.Introspectable.Introspect reports of one
// argument of a method or signal.
struct IntrospectedArgument {
  std::string name;  // may be empty
  std::string type;  // D-Bus signature
};

// One method (inputs and results) or signal (its arguments in |in|).
struct IntrospectedMember {
  std::string name;
  std::vector<IntrospectedArgument> in;
  std::vector<IntrospectedArgument> out;
};

}  // namespace brillo::dbus_utils

#endif  // BRILLO_DBUS_INTROSPECTION_H_
