#include "brillo/dbus/dbus_object.h"

#include <utility>

#include "base/logging.h"

namespace brillo::dbus_utils {

DBusInterface::DBusInterface(DBusObject* dbus_object,
                             const std::string& interface_name)
    : dbus_object_(dbus_object), interface_name_(interface_name) {}

DBusInterface::~DBusInterface() {
  for (const auto& signal : signals_)
    signal->DetachFromObject();
}

void DBusInterface::AddRawMethodHandler(const std::string& method_name,
                                        RawHandler handler) {
  handlers_.emplace_back(method_name, std::move(handler));
}

DBusObject::DBusObject(ExportedObjectManager* object_manager,
                       const scoped_refptr<dbus::Bus>& bus,
                       const dbus::ObjectPath& object_path)
    : bus_(bus), object_path_(object_path) {
  CHECK(!object_manager) << "object managers are not supported";
}

DBusObject::~DBusObject() {
  UnregisterAndBlock();
}

DBusInterface* DBusObject::AddOrGetInterface(
    const std::string& interface_name) {
  std::unique_ptr<DBusInterface>& interface = interfaces_[interface_name];
  if (!interface)
    interface = std::make_unique<DBusInterface>(this, interface_name);
  return interface.get();
}

DBusInterface* DBusObject::FindInterface(
    const std::string& interface_name) const {
  auto it = interfaces_.find(interface_name);
  return it == interfaces_.end() ? nullptr : it->second.get();
}

void DBusObject::RegisterAsync(CompletionAction completion_callback) {
  bool success = RegisterAndBlock();
  if (completion_callback)
    std::move(completion_callback).Run(success);
}

bool DBusObject::RegisterAndBlock() {
  if (!bus_)
    return false;
  exported_object_ = bus_->GetExportedObject(object_path_);
  if (!exported_object_)
    return false;
  bool success = true;
  for (auto& [name, interface] : interfaces_) {
    for (auto& [method_name, handler] : interface->handlers_) {
      if (!exported_object_->ExportMethodAndBlock(name, method_name, handler)) {
        success = false;
      }
    }
  }
  return success;
}

void DBusObject::UnregisterAndBlock() {
  if (!exported_object_)
    return;
  exported_object_ = nullptr;
  if (bus_ && !bus_->shutdown_completed())
    bus_->UnregisterExportedObject(object_path_);
}

bool DBusObject::SendSignal(dbus::Signal* signal) {
  if (!exported_object_) {
    LOG(ERROR) << "Signal " << signal->GetMember() << " sent from "
               << object_path_.value() << " before it was exported";
    return false;
  }
  exported_object_->SendSignal(signal);
  return true;
}

}  // namespace brillo::dbus_utils
