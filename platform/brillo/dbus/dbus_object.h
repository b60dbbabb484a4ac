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
#include "brillo/dbus/introspection.h"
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
// are the results. Typed handlers and signals are described to Introspect
// with their argument types; NameArguments() adds the names.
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
                        internal::MakeSimpleHandler(std::move(handler)),
                        internal::DescribeArguments<R, Args...>(method_name));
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
    AddRawMethodHandler(
        method_name, internal::MakeHandlerWithError(std::move(handler)),
        internal::DescribeArguments<void, Args...>(method_name));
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
    AddRawMethodHandler(
        method_name,
        internal::MakeHandlerWithErrorAndMessage(std::move(handler)),
        internal::DescribeArguments<void, Args...>(method_name));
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

  // void Method(std::unique_ptr<DBusMethodResponse<Out...>>, inputs...):
  // answers through the response, possibly later.
  template <typename... OutArgs, typename... InArgs>
  void AddMethodHandler(
      const std::string& method_name,
      base::RepeatingCallback<
          void(std::unique_ptr<DBusMethodResponse<OutArgs...>>, InArgs...)>
          handler) {
    AddRawMethodHandler(
        method_name, internal::MakeAsyncHandler(std::move(handler)),
        internal::DescribeAsyncArguments<OutArgs...>::template With<InArgs...>(
            method_name));
  }
  template <typename Instance, typename Class, typename... OutArgs,
            typename... InArgs>
  void AddMethodHandler(
      const std::string& method_name,
      Instance instance,
      void (Class::*handler)(std::unique_ptr<DBusMethodResponse<OutArgs...>>,
                             InArgs...)) {
    AddMethodHandler(
        method_name,
        base::RepeatingCallback<void(
            std::unique_ptr<DBusMethodResponse<OutArgs...>>, InArgs...)>(
            base::BindRepeating(handler, instance)));
  }

  // Names the arguments of a method added before, for Introspect: one name
  // per input and one per result, in order.
  void NameArguments(const std::string& method_name,
                     const std::vector<std::string>& in_names,
                     const std::vector<std::string>& out_names);

  // Declares a signal; the object holds it, callers usually keep it weakly.
  // |arg_names| name its arguments for Introspect.
  template <typename... Args>
  std::shared_ptr<DBusSignal<Args...>> RegisterSignal(
      const std::string& signal_name,
      const std::vector<std::string>& arg_names = {}) {
    auto signal = std::make_shared<DBusSignal<Args...>>(
        dbus_object_, interface_name_, signal_name);
    signals_.push_back(signal);
    IntrospectedMember description{signal_name, {}, {}};
    (description.in.push_back({"", GetDBusSignature<Args>()}), ...);
    for (size_t i = 0; i < arg_names.size() && i < description.in.size(); ++i)
      description.in[i].name = arg_names[i];
    signal_descriptions_.push_back(std::move(description));
    return signal;
  }

  // The interface's <interface> element of the introspection data.
  std::string GetIntrospectionXml() const;

 private:
  friend class DBusObject;

  // void Method(dbus::MethodCall*, ResponseSender), under which every typed
  // handler runs. |description| is what Introspect shows; its name is taken
  // from |method_name|.
  void AddRawMethodHandler(const std::string& method_name,
                           RawHandler handler,
                           IntrospectedMember description = {});

  DBusObject* const dbus_object_;
  const std::string interface_name_;
  std::vector<std::pair<std::string, RawHandler>> handlers_;
  std::vector<IntrospectedMember> method_descriptions_;
  std::vector<std::shared_ptr<DBusSignalBase>> signals_;
  std::vector<IntrospectedMember> signal_descriptions_;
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

  // The document Introspect answers with: every interface added, plus the
  // standard Introspectable and Peer ones.
  std::string GetIntrospectionXml() const;

  // Exports every method added so far, and Introspect. The completion callback
  // gets the outcome (before this returns: exporting is local to the
  // connection).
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
  void HandleIntrospect(dbus::MethodCall* method_call,
                        dbus::ExportedObject::ResponseSender sender);

  dbus::ExportedObject* exported_object_ = nullptr;
  std::map<std::string, std::unique_ptr<DBusInterface>> interfaces_;
};

}  // namespace brillo::dbus_utils

#endif  // BRILLO_DBUS_DBUS_OBJECT_H_
