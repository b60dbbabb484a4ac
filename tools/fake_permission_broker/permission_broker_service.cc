/*
 * Fakes the broker's port grants over D-Bus. Export registers one table of handlers on a single
 * object. RequestTcpPortAccess takes the caller's lifeline descriptor, watches it, and then,
 * according to mode_, answers, fails or withholds the reply. Every accepted request is recorded
 * and kept in lifelines_ under a rising id until OnLifelineReadable sees end of file. The control
 * methods read that state back or change answer_ and mode_, which affect only later requests.
 */
#include "tools/fake_permission_broker/permission_broker_service.h"

#include <unistd.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "dbus/message.h"
#include "dbus/object_path.h"

namespace zivera::fake_permission_broker {
namespace {

constexpr char kInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";

void ReplyInvalidArgs(dbus::MethodCall* call,
                      dbus::ExportedObject::ResponseSender sender,
                      const std::string& message) {
  std::move(sender).Run(
      dbus::ErrorResponse::FromMethodCall(call, kInvalidArgs, message));
}

}  // namespace

PermissionBrokerService::PermissionBrokerService() = default;

PermissionBrokerService::~PermissionBrokerService() = default;

bool PermissionBrokerService::Export(dbus::Bus* bus) {
  dbus::ExportedObject* object =
      bus->GetExportedObject(dbus::ObjectPath(kPath));
  if (!object)
    return false;
  using Handler = void (PermissionBrokerService::*)(
      dbus::MethodCall*, dbus::ExportedObject::ResponseSender);
  // Both interfaces share one object path. Each row binds a member function to this object with
  // Unretained, so this object must outlive the exported object.
  const struct {
    const char* interface;
    const char* method;
    Handler handler;
  } methods[] = {
      {kInterface, "RequestTcpPortAccess",
       &PermissionBrokerService::RequestTcpPortAccess},
      {kControlInterface, "GetEvents", &PermissionBrokerService::GetEvents},
      {kControlInterface, "OpenPorts", &PermissionBrokerService::OpenPorts},
      {kControlInterface, "SetAnswer", &PermissionBrokerService::SetAnswer},
      {kControlInterface, "SetMode", &PermissionBrokerService::SetMode},
  };
  for (const auto& method : methods) {
    if (!object->ExportMethodAndBlock(
            method.interface, method.method,
            base::BindRepeating(method.handler, base::Unretained(this)))) {
      return false;
    }
  }
  return true;
}

void PermissionBrokerService::RequestTcpPortAccess(
    dbus::MethodCall* call,
    dbus::ExportedObject::ResponseSender sender) {
  auto lifeline = std::make_unique<Lifeline>();
  dbus::MessageReader reader(call);
  // The whole signature is checked before any Pop, so extra or reordered arguments are refused. q
  // is the uint16 port, s the interface, h the descriptor, which the lifeline's ScopedFD then
  // owns.
  if (call->GetSignature() != "qsh" || !reader.PopUint16(&lifeline->port) ||
      !reader.PopString(&lifeline->interface) ||
      !reader.PopFileDescriptor(&lifeline->fd)) {
    ReplyInvalidArgs(call, std::move(sender),
                     "expected (q port, s interface, h lifeline)");
    return;
  }
  // Ids only grow, so the map's order is the order of arrival, which OpenPorts relies on. A
  // request whose watch fails still uses up an id.
  const uint64_t id = next_lifeline_id_++;
  // Watching starts before the mode is consulted, so refused, failed and unanswered requests are
  // all tracked until their lifeline hangs up.
  lifeline->watch = base::FileDescriptorWatcher::WatchReadable(
      lifeline->fd.get(),
      base::BindRepeating(&PermissionBrokerService::OnLifelineReadable,
                          base::Unretained(this), id));
  if (!lifeline->watch) {
    std::move(sender).Run(dbus::ErrorResponse::FromMethodCall(
        call, "org.freedesktop.DBus.Error.Failed", "cannot watch lifeline"));
    return;
  }

  switch (mode_) {
    case Mode::kAnswer: {
      // granted decides whether OpenPorts lists the port and whether its hang-up is recorded as
      // released or closed.
      lifeline->granted = answer_;
      Record(answer_ ? "open" : "denied", *lifeline);
      std::unique_ptr<dbus::Response> response =
          dbus::Response::FromMethodCall(call);
      dbus::MessageWriter writer(response.get());
      writer.AppendBool(answer_);
      std::move(sender).Run(std::move(response));
      break;
    }
    case Mode::kError:
      Record("failed", *lifeline);
      std::move(sender).Run(dbus::ErrorResponse::FromMethodCall(
          call, "org.freedesktop.DBus.Error.Failed", "broker failure"));
      break;
    case Mode::kSilent:
      Record("unanswered", *lifeline);
      // The sender is kept without being run, so the caller goes on waiting for a reply.
      unanswered_.push_back(std::move(sender));
      break;
  }
  // If the watch fires for an id that is not in the map, OnLifelineReadable returns without doing
  // anything.
  lifelines_[id] = std::move(lifeline);
}

void PermissionBrokerService::OnLifelineReadable(uint64_t id) {
  auto it = lifelines_.find(id);
  if (it == lifelines_.end())
    return;
  char buffer[64];
  ssize_t n = HANDLE_EINTR(read(it->second->fd.get(), buffer, sizeof(buffer)));
  if (n > 0)
    return;  // Nobody writes into a lifeline; ignore whatever came.
  // EAGAIN means there is nothing to read yet, and the watch stays. Any other read error falls
  // through and is handled like end of file.
  if (n < 0 && errno == EAGAIN)
    return;
  // End of file: every write end has closed.
  Record(it->second->granted ? "released" : "closed", *it->second);
  // Erasing the entry destroys the watch controller and closes the descriptor, so no more
  // callbacks come for this id.
  lifelines_.erase(it);
}

void PermissionBrokerService::Record(const std::string& what,
                                     const Lifeline& lifeline) {
  // An event reads like "open 5900 eth0": what happened, then the port, then the interface.
  std::string event =
      what + " " + std::to_string(lifeline.port) + " " + lifeline.interface;
  LOG(INFO) << "FakePermissionBroker: " << event;
  events_.push_back(std::move(event));
}

void PermissionBrokerService::GetEvents(
    dbus::MethodCall* call,
    dbus::ExportedObject::ResponseSender sender) {
  std::unique_ptr<dbus::Response> response =
      dbus::Response::FromMethodCall(call);
  dbus::MessageWriter writer(response.get());
  // The whole history is returned every time, since events_ is never cleared.
  writer.AppendArrayOfStrings(events_);
  std::move(sender).Run(std::move(response));
}

void PermissionBrokerService::OpenPorts(
    dbus::MethodCall* call,
    dbus::ExportedObject::ResponseSender sender) {
  std::unique_ptr<dbus::Response> response =
      dbus::Response::FromMethodCall(call);
  dbus::MessageWriter writer(response.get());
  dbus::MessageWriter array(nullptr);
  writer.OpenArray("(qs)", &array);
  // Iterates in id order, so ports come out in request order. Requests that were denied, failed or
  // left unanswered are skipped, because their granted flag is false.
  for (const auto& [id, lifeline] : lifelines_) {
    if (!lifeline->granted)
      continue;
    dbus::MessageWriter entry(nullptr);
    array.OpenStruct(&entry);
    entry.AppendUint16(lifeline->port);
    entry.AppendString(lifeline->interface);
    array.CloseContainer(&entry);
  }
  writer.CloseContainer(&array);
  std::move(sender).Run(std::move(response));
}

void PermissionBrokerService::SetAnswer(
    dbus::MethodCall* call,
    dbus::ExportedObject::ResponseSender sender) {
  dbus::MessageReader reader(call);
  bool answer = false;
  if (call->GetSignature() != "b" || !reader.PopBool(&answer)) {
    ReplyInvalidArgs(call, std::move(sender), "expected (b answer)");
    return;
  }
  // Only later requests see the new answer; lifelines already recorded keep their granted flag.
  answer_ = answer;
  std::move(sender).Run(dbus::Response::FromMethodCall(call));
}

void PermissionBrokerService::SetMode(
    dbus::MethodCall* call,
    dbus::ExportedObject::ResponseSender sender) {
  dbus::MessageReader reader(call);
  std::string mode;
  if (call->GetSignature() != "s" || !reader.PopString(&mode)) {
    ReplyInvalidArgs(call, std::move(sender), "expected (s mode)");
    return;
  }
  // An unknown string leaves mode_ unchanged and gets an InvalidArgs reply.
  if (mode == "answer") {
    mode_ = Mode::kAnswer;
  } else if (mode == "error") {
    mode_ = Mode::kError;
  } else if (mode == "silent") {
    mode_ = Mode::kSilent;
  } else {
    ReplyInvalidArgs(call, std::move(sender),
                     "mode is \"answer\", \"error\" or \"silent\"");
    return;
  }
  std::move(sender).Run(dbus::Response::FromMethodCall(call));
}

}  // namespace zivera::fake_permission_broker
