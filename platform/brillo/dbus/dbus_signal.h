/*
 * Describes one outgoing signal of a D-Bus object. DBusSignalBase keeps a raw pointer to the
 * object plus the interface and signal names. DBusSignal<Args...> turns typed arguments into a
 * dbus::Signal and hands it to the base for sending. Only DBusInterface, a friend, may null the
 * pointer, after which every send fails. Signals cannot be copied or assigned, so a detach reaches
 * the one instance the interface knows.
 */
#ifndef BRILLO_DBUS_DBUS_SIGNAL_H_
#define BRILLO_DBUS_DBUS_SIGNAL_H_

#include <string>

#include "brillo/dbus/data_serialization.h"
#include "dbus/message.h"

namespace brillo::dbus_utils {

class DBusInterface;
class DBusObject;

// A signal of one interface of a DBusObject. Once the object is gone,
// Send() does nothing and returns false.
class DBusSignalBase {
 public:
  DBusSignalBase(DBusObject* dbus_object,
                 const std::string& interface_name,
                 const std::string& signal_name);
  DBusSignalBase(const DBusSignalBase&) = delete;
  DBusSignalBase& operator=(const DBusSignalBase&) = delete;
  virtual ~DBusSignalBase();

  const std::string& signal_name() const { return signal_name_; }

 protected:
  bool SendSignal(dbus::Signal* signal) const;
  const std::string& interface_name() const { return interface_name_; }

 private:
  friend class DBusInterface;
  void DetachFromObject() { dbus_object_ = nullptr; }

  DBusObject* dbus_object_;
  std::string interface_name_;
  std::string signal_name_;
};

template <typename... Args>
class DBusSignal : public DBusSignalBase {
 public:
  using DBusSignalBase::DBusSignalBase;

  // The comma fold appends the arguments left to right, so the signal body follows the order of
  // Args.
  bool Send(const Args&... args) const {
    dbus::Signal signal(interface_name(), signal_name());
    dbus::MessageWriter writer(&signal);
    (AppendValueToWriter(&writer, args), ...);
    return SendSignal(&signal);
  }
};

}  // namespace brillo::dbus_utils

#endif  // BRILLO_DBUS_DBUS_SIGNAL_H_
