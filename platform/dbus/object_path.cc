/*
 * Validates object paths through sd-bus and prints them as their plain string value.
 */
#include "dbus/object_path.h"

#include <systemd/sd-bus.h>

namespace dbus {

bool ObjectPath::IsValid() const {
  return sd_bus_object_path_is_valid(value_.c_str()) > 0;
}

std::ostream& operator<<(std::ostream& out, const ObjectPath& path) {
  return out << path.value();
}

}  // namespace dbus
