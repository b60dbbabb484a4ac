/*
 * Serves D-Bus method calls for one object path through sd-bus and emits signals from that path.
 * The first successful export registers one object callback, OnMessage, with the connection; each
 * later export only adds a handler to methods_, keyed by interface and member. OnMessage finds the
 * handler, converts the raw call into a MethodCall and passes the handler a ResponseSender that
 * owns a PendingReply. One reply is attempted per call: through Send when the sender runs, or as
 * an error when the sender is destroyed without running.
 */
#include "dbus/exported_object.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/task/single_thread_task_runner.h"
#include "dbus/bus.h"
#include "dbus/message_access.h"

namespace dbus {
namespace {

// Owns the received call until the reply leaves. If the handler drops its
// sender without replying, the caller still gets an answer.
class PendingReply {
 public:
  // Takes its own reference so the call outlives the sd-bus dispatch that delivered it; the
  // destructor drops that reference.
  explicit PendingReply(sd_bus_message* call)
      : call_(sd_bus_message_ref(call)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  // Runs when the ResponseSender is run or destroyed, because the sender's bound arguments own
  // this object; replied_ tells those two cases apart.
  ~PendingReply() {
    if (!replied_)
      SendError("org.freedesktop.DBus.Error.Failed", "no reply was sent");
    sd_bus_message_unref(call_);
  }

  // Turns the handler's response into the wire reply. Null becomes a Failed error naming the
  // member, an ErrorResponse becomes an error reply with its name and text, and anything else
  // becomes a method return carrying the response's body.
  void Send(std::unique_ptr<Response> response) {
    // Set before sending, so the destructor never sends a second reply, even when this one fails
    // to go out.
    replied_ = true;
    if (!response) {
      SendError(
          "org.freedesktop.DBus.Error.Failed",
          std::string("error occurred in ") + sd_bus_message_get_member(call_));
      return;
    }
    if (response->GetMessageType() == Message::MESSAGE_ERROR) {
      auto* error = static_cast<ErrorResponse*>(response.get());
      SendError(error->GetErrorName(), error->GetErrorMessage());
      return;
    }
    // A null bus makes sd_bus_send use the connection the message belongs to. Each step runs only
    // if the one before it succeeded, and the reply reference is dropped either way.
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call_, &reply);
    if (r >= 0)
      r = internal::MessageAccess::AppendBody(*response, reply);
    if (r >= 0)
      r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    // A closed connection has nobody left to answer.
    if (r < 0 && r != -ENOTCONN) {
      LOG(ERROR) << "Cannot send the reply to "
                 << sd_bus_message_get_member(call_) << ": " << strerror(-r);
    }
  }

  // Also called directly when the arguments cannot be parsed, before any handler runs.
  void SendError(const std::string& name, const std::string& message) {
    replied_ = true;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_error_set(&error, name.c_str(), message.c_str());
    int r = sd_bus_reply_method_error(call_, &error);
    sd_bus_error_free(&error);
    if (r < 0 && r != -ENOTCONN) {
      LOG(ERROR) << "Cannot send the error reply to "
                 << sd_bus_message_get_member(call_) << ": " << strerror(-r);
    }
  }

 private:
  sd_bus_message* call_;
  bool replied_ = false;
};

}  // namespace

ExportedObject::ExportedObject(Bus* bus, const ObjectPath& object_path)
    : bus_(bus), object_path_(object_path) {}

// Dropping the registration here means OnMessage is no longer invoked with this object as its
// userdata after destruction.
ExportedObject::~ExportedObject() {
  Unregister();
}

bool ExportedObject::ExportMethodAndBlock(
    const std::string& interface_name,
    const std::string& method_name,
    MethodCallCallback method_call_callback) {
  auto key = std::make_pair(interface_name, method_name);
  // Duplicates are rejected before any registration, so the existing handler stays in place.
  if (methods_.count(key)) {
    LOG(ERROR) << interface_name << "." << method_name
               << " is already exported at " << object_path_.value();
    return false;
  }
  // One sd-bus registration serves every method of this path. It is made on the first export, and
  // later exports only add to methods_. With no connection, the export fails as not connected.
  if (!slot_) {
    sd_bus* connection = bus_->GetConnection();
    int r = connection ? sd_bus_add_object(connection, &slot_,
                                           object_path_.value().c_str(),
                                           &OnMessage, this)
                       : -ENOTCONN;
    if (r < 0) {
      LOG(ERROR) << "Cannot export " << object_path_.value() << ": "
                 << strerror(-r);
      // Clears whatever sd_bus_add_object may have written, so the next export tries to register
      // again.
      slot_ = nullptr;
      return false;
    }
  }
  methods_[key] = std::move(method_call_callback);
  return true;
}

void ExportedObject::ExportMethod(const std::string& interface_name,
                                  const std::string& method_name,
                                  MethodCallCallback method_call_callback,
                                  OnExportedCallback on_exported_callback) {
  bool success = ExportMethodAndBlock(interface_name, method_name,
                                      std::move(method_call_callback));
  // The outcome is posted rather than run immediately, and only when this thread has a default
  // task runner; otherwise on_exported_callback is dropped without running. The names are captured
  // by value because the referenced strings may not outlive the post.
  if (on_exported_callback &&
      base::SingleThreadTaskRunner::HasCurrentDefault()) {
    base::SingleThreadTaskRunner::GetCurrentDefault()->PostTask(
        FROM_HERE,
        base::OnceClosure([callback = std::move(on_exported_callback),
                           interface_name, method_name, success]() mutable {
          std::move(callback).Run(interface_name, method_name, success);
        }));
  }
}

void ExportedObject::SendSignal(Signal* signal) {
  // Overwrites any path the caller set on the signal.
  signal->SetPath(object_path_);
  sd_bus* connection = bus_->GetConnection();
  sd_bus_message* raw = nullptr;
  int r = connection ? internal::MessageAccess::ToRaw(*signal, connection, &raw)
                     : -ENOTCONN;
  if (r >= 0)
    r = sd_bus_send(connection, raw, nullptr);
  sd_bus_message_unref(raw);
  if (r < 0) {
    LOG(ERROR) << "Cannot send signal " << signal->GetInterface() << "."
               << signal->GetMember() << ": " << strerror(-r);
  }
}

void ExportedObject::Unregister() {
  // sd_bus_slot_unref returns null, which ends the registration and makes the next export register
  // the object again.
  slot_ = sd_bus_slot_unref(slot_);
  methods_.clear();
}

// static
int ExportedObject::OnMessage(sd_bus_message* message,
                              void* userdata,
                              sd_bus_error*) {
  auto* self = static_cast<ExportedObject*>(userdata);
  // Signals and other messages that are not method calls are left to other handlers by returning
  // 0.
  if (!sd_bus_message_is_method_call(message, nullptr, nullptr))
    return 0;
  const char* interface = sd_bus_message_get_interface(message);
  const char* member = sd_bus_message_get_member(message);
  // A missing interface or member header is looked up as an empty string.
  auto it = self->methods_.find(
      std::make_pair(std::string(interface ? interface : ""),
                     std::string(member ? member : "")));
  if (it == self->methods_.end())
    return 0;  // sd-bus answers with UnknownMethod.

  // Created before the arguments are parsed, so the parse-failure path also answers through it.
  auto reply = std::make_unique<PendingReply>(message);
  std::unique_ptr<MethodCall> call =
      internal::MessageAccess::MethodCallFromRaw(message);
  if (!call) {
    reply->SendError("org.freedesktop.DBus.Error.InvalidArgs",
                     "failed to read arguments");
    return 1;
  }
  // The call stays alive until the reply is sent: handlers that answer
  // later build their response from it.
  MethodCall* call_pointer = call.get();
  // Binding the PendingReply and the call into the sender ties their lifetime to it. Running or
  // dropping the sender destroys the PendingReply, which replies with an error if nothing was
  // sent.
  ResponseSender sender = base::BindOnce(
      [](std::unique_ptr<PendingReply> reply, std::unique_ptr<MethodCall>,
         std::unique_ptr<Response> response) {
        reply->Send(std::move(response));
      },
      std::move(reply), std::move(call));
  // A copy: the handler may unregister the method.
  MethodCallCallback handler = it->second;
  handler.Run(call_pointer, std::move(sender));
  // Returning 1 tells sd-bus the call is handled, even when the handler answers later.
  return 1;
}

}  // namespace dbus
