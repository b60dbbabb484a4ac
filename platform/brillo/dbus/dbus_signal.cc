/*
 * Sends a signal through its owning DBusObject, or fails once DBusInterface has detached it.
 */
#include "brillo/dbus/dbus_signal.h"

#include "brillo/dbus/dbus_object.h"

namespace brillo::dbus_utils {

DBusSignalBase::DBusSignalBase(DBusObject* dbus_object,
                               const std::string& interface_name,
                               const std::string& signal_name)
    : dbus_object_(dbus_object),
      interface_name_(interface_name),
      signal_name_(signal_name) {}

DBusSignalBase::~DBusSignalBase() = default;

bool DBusSignalBase::SendSignal(dbus::Signal* signal) const {
  // After DetachFromObject the pointer is null and the && stops before any call, so the send just
  // returns false.
  return dbus_object_ && dbus_object_->SendSignal(signal);
}

}  // namespace brillo::dbus_utils
