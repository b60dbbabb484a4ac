#ifndef BRILLO_DBUS_DBUS_OBJECT_H_
#define BRILLO_DBUS_DBUS_OBJECT_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "brillo/dbus/async_event_sequencer.h"
#include "brillo/dbus/dbus_method_handler.h"
#include "brillo/dbus/dbus_signal.h"
#include "brillo/errors/error.h"
#include "dbus/bus.h"
#include "dbus/exported_object.h"
#include "dbus/message.h"
#include "dbus/object_path.h"

namespace brillo::dbus_utils {

// Not provided: objects here are exported without an object manager.
class ExportedObjectManager;

class DBusObject;

// One interface of a DBusObject: its method handlers and signals. Handlers
// are bound to an instance (a raw pointer, base::Unretained() or a WeakPtr)
// or given as callbacks. Arguments travel as the handler's parameter types;
// for the *WithError forms, non-const pointer parameters after the inputs
// are the results.
class DBusInterface {
 public:
  using RawHandler = dbus::ExportedObject::MethodCallCallback;

  DBusInterface(DBusObject* dbus_object, const std::string& interface_name);
  DBusInterface(const DBusInterface&) = delete;
  DBusInterface& operator=(const DBusInterface&) = delete;
  ~DBusInterface();

  const std::string& interface_name() const { return interface_name_; }

  // R Method(inputs..., outputs*...): the reply holds the result (unless
  // void) followed by the outputs.
  template <typename R, typename... Args>
  void AddSimpleMethodHandler(const std::string& method_name,
                              base::RepeatingCallback<R(Args...)> handler) {
    AddRawMethodHandler(method_name,
                        internal::MakeSimpleHandler(std::move(handler)));
  }
  template <typename Instance, typename Class, typename R, typename... Args>
  void AddSimpleMethodHandler(const std::string& method_name,
                              Instance instance,
                              R (Class::*handler)(Args...)) {
    AddSimpleMethodHandler(method_name,
                           base::RepeatingCallback<R(Args...)>(
                               base::BindRepeating(handler, instance)));
  }
  template <typename Instance, typename Class, typename R, typename... Args>
  void AddSimpleMethodHandler(const std::string& method_name,
                              Instance instance,
                              R (Class::*handler)(Args...) const) {
    AddSimpleMethodHandler(method_name,
                           base::RepeatingCallback<R(Args...)>(
                               base::BindRepeating(handler, instance)));
  }

  // bool Method(brillo::ErrorPtr*, inputs..., outputs*...): false with the
  // error set fails the call.
  template <typename... Args>
  void AddSimpleMethodHandlerWithError(
      const std::string& method_name,
      base::RepeatingCallback<bool(ErrorPtr*, Args...)> handler) {
    AddRawMethodHandler(method_name,
                        internal::MakeHandlerWithError(std::move(handler)));
  }
  template <typename Instance, typename Class, typename... Args>
  void AddSimpleMethodHandlerWithError(const std::string& method_name,
                                       Instance instance,
                                       bool (Class::*handler)(ErrorPtr*,
                                                              Args...)) {
    AddSimpleMethodHandlerWithError(
        method_name, base::RepeatingCallback<bool(ErrorPtr*, Args...)>(
                         base::BindRepeating(handler, instance)));
  }

  // bool Method(brillo::ErrorPtr*, dbus::Message*, inputs..., outputs*...).
  template <typename... Args>
  void AddSimpleMethodHandlerWithErrorAndMessage(
      const std::string& method_name,
      base::RepeatingCallback<bool(ErrorPtr*, dbus::Message*, Args...)>
          handler) {
    AddRawMethodHandler(method_name, internal::MakeHandlerWithErrorAndMessage(
                                         std::move(handler)));
  }
  template <typename Instance, typename Class, typename... Args>
  void AddSimpleMethodHandlerWithErrorAndMessage(
      const std::string& method_name,
      Instance instance,
      bool (Class::*handler)(ErrorPtr*, dbus::Message*, Args...)) {
    AddSimpleMethodHandlerWithErrorAndMessage(
        method_name,
        base::RepeatingCallback<bool(ErrorPtr*, dbus::Message*, Args...)>(
            base::BindRepeating(handler, instance)));
  }

  // void Method(dbus::MethodCall*, ResponseSender): reads and answers the
  // call itself, possibly later.
  void AddRawMethodHandler(const std::string& method_name, RawHandler handler);
  template <typename Instance, typename Class>
  void AddRawMethodHandler(
      const std::string& method_name,
      Instance instance,
      void (Class::*handler)(dbus::MethodCall*,
                             dbus::ExportedObject::ResponseSender)) {
    AddRawMethodHandler(method_name,
                        RawHandler(base::BindRepeating(handler, instance)));
  }

  // Declares a signal; the object holds it, callers usually keep it weakly.
  template <typename... Args>
  std::shared_ptr<DBusSignal<Args...>> RegisterSignal(
      const std::string& signal_name) {
    auto signal = std::make_shared<DBusSignal<Args...>>(
        dbus_object_, interface_name_, signal_name);
    signals_.push_back(signal);
    return signal;
  }

 private:
  friend class DBusObject;

  DBusObject* const dbus_object_;
  const std::string interface_name_;
  std::vector<std::pair<std::string, RawHandler>> handlers_;
  std::vector<std::shared_ptr<DBusSignalBase>> signals_;
};

// An object exported on a bus with one or more interfaces. Methods are
// served once Register*() has run, until the object is destroyed.
class DBusObject {
 public:
  using CompletionAction = AsyncEventSequencer::CompletionAction;

  // |object_manager| must be null.
  DBusObject(ExportedObjectManager* object_manager,
             const scoped_refptr<dbus::Bus>& bus,
             const dbus::ObjectPath& object_path);
  DBusObject(const DBusObject&) = delete;
  DBusObject& operator=(const DBusObject&) = delete;
  virtual ~DBusObject();

  DBusInterface* AddOrGetInterface(const std::string& interface_name);
  DBusInterface* FindInterface(const std::string& interface_name) const;

  // Exports every method added so far. The completion callback gets the
  // outcome (before this returns: exporting is local to the connection).
  void RegisterAsync(CompletionAction completion_callback);
  bool RegisterAndBlock();
  void UnregisterAndBlock();

  // Emits |signal| from this object; false if it is not exported.
  bool SendSignal(dbus::Signal* signal);

  const scoped_refptr<dbus::Bus>& GetBus() const { return bus_; }
  const dbus::ObjectPath& GetObjectPath() const { return object_path_; }

 private:
  scoped_refptr<dbus::Bus> bus_;
  dbus::ObjectPath object_path_;
  dbus::ExportedObject* exported_object_ = nullptr;
  std::map<std::string, std::unique_ptr<DBusInterface>> interfaces_;
};

}  // namespace brillo::dbus_utils

#endif  // BRILLO_DBUS_DBUS_OBJECT_H_
