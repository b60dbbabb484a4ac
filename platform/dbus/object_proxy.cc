/*
 * Represents one remote object on a bus and makes method calls and signal subscriptions through
 * sd-bus. Before conversion, each call gets this proxy's destination and path stamped on it.
 * Blocking calls wait in sd_bus_call. Asynchronous calls register a PendingCall in
 * |pending_calls_| under an increasing id, and OnReply removes that entry before running its
 * callback. ConnectToSignal installs an sd-bus match whose SignalMatch, kept in |signal_matches_|,
 * is the userdata passed to OnSignal. The destructor releases every remaining slot, so that no
 * callback reaches the freed structures.
 */
#include "dbus/object_proxy.h"

#include <systemd/sd-bus.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/task/single_thread_task_runner.h"
#include "dbus/bus.h"
#include "dbus/message_access.h"

namespace dbus {
namespace {

// Maps the millisecond API onto sd-bus microseconds. TIMEOUT_INFINITE gives UINT64_MAX, and any
// negative value such as TIMEOUT_USE_DEFAULT gives 0. An explicit 0 becomes 1 µs, so that it is
// not taken as the default. 250 ms gives 250000 µs.
uint64_t TimeoutUsec(int timeout_ms) {
  if (timeout_ms == ObjectProxy::TIMEOUT_INFINITE)
    return UINT64_MAX;
  if (timeout_ms < 0)
    return 0;  // sd-bus' default, 25 s like libdbus
  if (timeout_ms == 0)
    return 1;
  return static_cast<uint64_t>(timeout_ms) * 1000;
}

void LogCallFailure(const MethodCall& call,
                    const ObjectPath& path,
                    const Error& error) {
  LOG(ERROR) << "Failed to call method: " << call.GetInterface() << "."
             << call.GetMember() << ": object_path= " << path.value() << ": "
             << error.name() << ": " << error.message();
}

}  // namespace

// Its address is the userdata given to sd-bus; |id| lets OnReply find and remove the owning map
// entry, and |slot| is the reference released when the reply arrives or the proxy is destroyed.
struct ObjectProxy::PendingCall {
  ObjectProxy* proxy = nullptr;
  uint64_t id = 0;
  sd_bus_slot* slot = nullptr;
  ResponseOrErrorCallback callback;
};

// Its address is the userdata that sd-bus passes to OnSignal for this match.
struct ObjectProxy::SignalMatch {
  sd_bus_slot* slot = nullptr;
  SignalCallback callback;
};

ObjectProxy::ObjectProxy(Bus* bus,
                         const std::string& service_name,
                         const ObjectPath& object_path)
    : bus_(bus), service_name_(service_name), object_path_(object_path) {}

// Releasing each slot disables its sd-bus callback, so OnReply and OnSignal cannot run with
// structures freed together with this proxy.
ObjectProxy::~ObjectProxy() {
  for (auto& [id, call] : pending_calls_)
    sd_bus_slot_unref(call->slot);
  for (auto& match : signal_matches_)
    sd_bus_slot_unref(match->slot);
}

std::unique_ptr<Response> ObjectProxy::CallMethodAndBlock(
    MethodCall* method_call,
    int timeout_ms) {
  // The error details are discarded; the failure has already been logged by the called method.
  Error error;
  return CallMethodAndBlockWithErrorDetails(method_call, timeout_ms, &error);
}

std::unique_ptr<Response> ObjectProxy::CallMethodAndBlockWithErrorDetails(
    MethodCall* method_call,
    int timeout_ms,
    Error* error) {
  // Destination and path are written into the caller's MethodCall, so they remain set on it after
  // the call.
  method_call->SetDestination(service_name_);
  method_call->SetPath(object_path_);
  sd_bus* connection = bus_->GetConnection();
  if (!connection) {
    *error = Error("org.freedesktop.DBus.Error.Disconnected",
                   "not connected to a bus");
    LogCallFailure(*method_call, object_path_, *error);
    return nullptr;
  }
  sd_bus_message* raw_call = nullptr;
  int r = internal::MessageAccess::ToRaw(*method_call, connection, &raw_call);
  if (r < 0) {
    *error = Error("org.freedesktop.DBus.Error.InvalidArgs",
                   "cannot build the method call");
    LogCallFailure(*method_call, object_path_, *error);
    return nullptr;
  }
  // The error and the reply are freed on every path below, whether or not the call succeeded.
  sd_bus_error bus_error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  r = sd_bus_call(connection, raw_call, TimeoutUsec(timeout_ms), &bus_error,
                  &reply);
  sd_bus_message_unref(raw_call);
  std::unique_ptr<Response> response;
  // Three outcomes: a reply that is parsed, an error set by sd-bus (for example a remote error
  // reply or a time-out), or a bare negative errno turned into a generic failure.
  if (r >= 0) {
    response = internal::MessageAccess::ResponseFromRaw(reply);
    if (!response) {
      *error = Error("org.freedesktop.DBus.Error.InvalidSignature",
                     "cannot read the reply");
    }
  } else if (sd_bus_error_is_set(&bus_error)) {
    *error = Error(bus_error.name, bus_error.message ? bus_error.message : "");
  } else {
    *error = Error("org.freedesktop.DBus.Error.Failed",
                   std::string("sd_bus_call: ") + strerror(-r));
  }
  sd_bus_error_free(&bus_error);
  sd_bus_message_unref(reply);
  // Every failure that reaches this point is logged once here.
  if (!response)
    LogCallFailure(*method_call, object_path_, *error);
  return response;
}

void ObjectProxy::CallMethod(MethodCall* method_call,
                             int timeout_ms,
                             ResponseCallback callback) {
  // Adapts a ResponseCallback by dropping the ErrorResponse argument, so an error reply reaches it
  // as a null Response.
  StartCall(
      method_call, timeout_ms,
      base::BindOnce([](ResponseCallback callback, Response* response,
                        ErrorResponse*) { std::move(callback).Run(response); },
                     std::move(callback)));
}

void ObjectProxy::CallMethodWithErrorResponse(
    MethodCall* method_call,
    int timeout_ms,
    ResponseOrErrorCallback callback) {
  StartCall(method_call, timeout_ms, std::move(callback));
}

void ObjectProxy::StartCall(MethodCall* method_call,
                            int timeout_ms,
                            ResponseOrErrorCallback callback) {
  method_call->SetDestination(service_name_);
  method_call->SetPath(object_path_);
  sd_bus* connection = bus_->GetConnection();
  sd_bus_message* raw_call = nullptr;
  // With no connection, -ENOTCONN sends the call down the same failure path as a message that
  // cannot be built.
  int r = connection ? internal::MessageAccess::ToRaw(*method_call, connection,
                                                      &raw_call)
                     : -ENOTCONN;
  // Created before sending because its address is the userdata for OnReply; each call takes the
  // next id.
  auto pending = std::make_unique<PendingCall>();
  pending->proxy = this;
  pending->id = next_call_id_++;
  pending->callback = std::move(callback);
  if (r >= 0) {
    r = sd_bus_call_async(connection, &pending->slot, raw_call, &OnReply,
                          pending.get(), TimeoutUsec(timeout_ms));
  }
  // The local reference is dropped whether or not the send succeeded; |raw_call| is null when it
  // was never built.
  sd_bus_message_unref(raw_call);
  if (r < 0) {
    LogCallFailure(*method_call, object_path_,
                   Error("org.freedesktop.DBus.Error.Failed",
                         std::string("cannot send: ") + strerror(-r)));
    // Callers expect the callback later, never inside this call.
    auto fail = base::BindOnce(
        [](ResponseOrErrorCallback callback) {
          std::move(callback).Run(nullptr, nullptr);
        },
        std::move(pending->callback));
    // The failure is reported as a callback with both arguments null, posted to the current
    // thread's default task runner when one exists.
    if (base::SingleThreadTaskRunner::HasCurrentDefault()) {
      base::SingleThreadTaskRunner::GetCurrentDefault()->PostTask(
          FROM_HERE, std::move(fail));
    }
    return;
  }
  uint64_t id = pending->id;
  // Stored under its id, which is how OnReply finds it again.
  pending_calls_[id] = std::move(pending);
}

// static
int ObjectProxy::OnReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  // Takes the PendingCall out of the map and releases its slot before the callback runs, so the
  // callback can delete the proxy or start new calls without touching a map entry that is in use.
  auto* pending = static_cast<PendingCall*>(userdata);
  ObjectProxy* proxy = pending->proxy;
  auto it = proxy->pending_calls_.find(pending->id);
  std::unique_ptr<PendingCall> call = std::move(it->second);
  proxy->pending_calls_.erase(it);
  sd_bus_slot_unref(call->slot);

  std::unique_ptr<Response> response =
      internal::MessageAccess::ResponseFromRaw(reply);
  // The proxy may be gone once the callback has run; only locals from here.
  if (!response) {
    // A reply that cannot be parsed reaches the callback with both arguments null.
    std::move(call->callback).Run(nullptr, nullptr);
  } else if (response->GetMessageType() == Message::MESSAGE_ERROR) {
    auto* error = static_cast<ErrorResponse*>(response.get());
    VLOG(1) << "Method call failed: " << error->GetErrorName() << ": "
            << error->GetErrorMessage();
    // An error reply is passed as the ErrorResponse, with a null Response.
    std::move(call->callback).Run(nullptr, error);
  } else {
    std::move(call->callback).Run(response.get(), nullptr);
  }
  return 1;
}

void ObjectProxy::ConnectToSignal(const std::string& interface_name,
                                  const std::string& signal_name,
                                  SignalCallback signal_callback,
                                  OnConnectedCallback on_connected_callback) {
  // Allocated before the match is installed, because its address is the userdata; it is kept only
  // on success, so a failed match is freed at the end of this method.
  auto match = std::make_unique<SignalMatch>();
  match->callback = std::move(signal_callback);
  sd_bus* connection = bus_->GetConnection();
  int r = connection ? sd_bus_match_signal(
                           connection, &match->slot, service_name_.c_str(),
                           object_path_.value().c_str(), interface_name.c_str(),
                           signal_name.c_str(), &OnSignal, match.get())
                     : -ENOTCONN;
  bool success = r >= 0;
  if (success) {
    signal_matches_.push_back(std::move(match));
  } else {
    LOG(ERROR) << "Failed to connect to signal " << interface_name << "."
               << signal_name << ": " << strerror(-r);
  }
  // Posted on failure as well as on success, carrying the outcome and copies of the two names.
  if (on_connected_callback &&
      base::SingleThreadTaskRunner::HasCurrentDefault()) {
    base::SingleThreadTaskRunner::GetCurrentDefault()->PostTask(
        FROM_HERE,
        base::OnceClosure([callback = std::move(on_connected_callback),
                           interface_name, signal_name, success]() mutable {
          std::move(callback).Run(interface_name, signal_name, success);
        }));
  }
}

// static
int ObjectProxy::OnSignal(sd_bus_message* message,
                          void* userdata,
                          sd_bus_error*) {
  auto* match = static_cast<SignalMatch*>(userdata);
  std::unique_ptr<Signal> signal =
      internal::MessageAccess::SignalFromRaw(message);
  // A signal whose body cannot be read is logged and not delivered to the callback.
  if (!signal) {
    LOG(WARNING) << "Dropping a signal whose arguments cannot be read";
    return 0;
  }
  // A copy: the callback may disconnect the proxy.
  SignalCallback callback = match->callback;
  callback.Run(signal.get());
  return 0;
}

}  // namespace dbus
