/*
 * Exports the FakeBrowser control methods on D-Bus and routes every call through one dispatcher.
 * Export binds each method name to Dispatch with a member-function pointer. Dispatch builds an
 * empty reply and lets the handler read arguments and write results; it sends InvalidArgs instead
 * when the handler clears ok. Handlers pass parsed arguments to the frame-sink, input and root
 * services, or read the shared event log.
 */
#include "tools/fake_browser/control_service.h"

#include <string>
#include <utility>

#include "base/functional/bind.h"
#include "dbus/message.h"
#include "dbus/object_path.h"

namespace zivera::fake_browser {

ControlService::ControlService(EventLog* log,
                               ZiveraVncService* root,
                               FrameSinkCaptureService* frame_sink,
                               InputInjectionService* input)
    : log_(log), root_(root), frame_sink_(frame_sink), input_(input) {}

bool ControlService::Export(dbus::Bus* bus) {
  dbus::ExportedObject* object =
      bus->GetExportedObject(dbus::ObjectPath(kPath));
  if (!object)
    return false;
  // Export stops at the first name that fails; names already exported stay.
  const std::pair<const char*, Handler> methods[] = {
      {"GetEvents", &ControlService::GetEvents},
      {"SetClipboard", &ControlService::SetClipboard},
      {"AddDisplay", &ControlService::AddDisplay},
      {"RemoveDisplay", &ControlService::RemoveDisplay},
      {"CloseConnections", &ControlService::CloseConnections},
      {"SetCaptureResult", &ControlService::SetCaptureResult},
      {"StopStream", &ControlService::StopStream},
      {"HoldFrames", &ControlService::HoldFrames},
  };
  for (const auto& [name, handler] : methods) {
    if (!object->ExportMethodAndBlock(
            kInterface, name,
            base::BindRepeating(&ControlService::Dispatch,
                                base::Unretained(this), handler))) {
      return false;
    }
  }
  return true;
}

void ControlService::Dispatch(Handler handler,
                              dbus::MethodCall* call,
                              dbus::ExportedObject::ResponseSender sender) {
  std::unique_ptr<dbus::Response> response =
      dbus::Response::FromMethodCall(call);
  // Handlers that take no arguments leave ok true, so their calls always succeed.
  bool ok = true;
  (this->*handler)(call, response.get(), &ok);
  if (!ok) {
    std::move(sender).Run(dbus::ErrorResponse::FromMethodCall(
        call, "org.freedesktop.DBus.Error.InvalidArgs", "bad arguments"));
    return;
  }
  std::move(sender).Run(std::move(response));
}

void ControlService::GetEvents(dbus::MethodCall*,
                               dbus::Response* response,
                               bool*) {
  dbus::MessageWriter writer(response);
  // Returns the whole log on every call, not just new entries.
  writer.AppendArrayOfStrings(log_->events());
}

void ControlService::SetClipboard(dbus::MethodCall* call,
                                  dbus::Response*,
                                  bool* ok) {
  // Needs one string; extra arguments are ignored.
  dbus::MessageReader reader(call);
  std::string text;
  *ok = reader.PopString(&text);
  if (*ok)
    input_->SetClipboard(text);
}

void ControlService::AddDisplay(dbus::MethodCall* call,
                                dbus::Response*,
                                bool* ok) {
  dbus::MessageReader reader(call);
  // Fields are read in order; a wrong type, a missing field or a non-positive width or height
  // rejects the call and adds nothing.
  auto display = mojom::DisplayInfo::New();
  *ok = reader.PopInt64(&display->id) && reader.PopString(&display->name) &&
        reader.PopInt32(&display->width) && reader.PopInt32(&display->height) &&
        reader.PopBool(&display->is_primary) && display->width > 0 &&
        display->height > 0;
  if (*ok)
    frame_sink_->AddDisplay(std::move(display));
}

void ControlService::RemoveDisplay(dbus::MethodCall* call,
                                   dbus::Response*,
                                   bool* ok) {
  // Any int64 id is passed on unchecked.
  dbus::MessageReader reader(call);
  int64_t id = 0;
  *ok = reader.PopInt64(&id);
  if (*ok)
    frame_sink_->RemoveDisplay(id);
}

void ControlService::CloseConnections(dbus::MethodCall*,
                                      dbus::Response*,
                                      bool*) {
  // Logged before the input, frame-sink and root pipes are closed.
  log_->Add("close-connections");
  input_->CloseAll();
  frame_sink_->CloseAll();
  root_->CloseAll();
}

void ControlService::SetCaptureResult(dbus::MethodCall* call,
                                      dbus::Response*,
                                      bool* ok) {
  dbus::MessageReader reader(call);
  // Only 0, 1 and 2 pass before the cast to CaptureResult; 3 or -1 gives InvalidArgs.
  int32_t result = 0;
  *ok = reader.PopInt32(&result) && result >= 0 && result <= 2;
  if (*ok)
    frame_sink_->SetCaptureResult(static_cast<mojom::CaptureResult>(result));
}

void ControlService::StopStream(dbus::MethodCall* call,
                                dbus::Response*,
                                bool* ok) {
  // Any int64 id is passed on unchecked.
  dbus::MessageReader reader(call);
  int64_t id = 0;
  *ok = reader.PopInt64(&id);
  if (*ok)
    frame_sink_->StopStream(id);
}

void ControlService::HoldFrames(dbus::MethodCall* call,
                                dbus::Response*,
                                bool* ok) {
  // Needs a boolean; any other type gives InvalidArgs.
  dbus::MessageReader reader(call);
  bool hold = false;
  *ok = reader.PopBool(&hold);
  if (*ok)
    frame_sink_->HoldFrames(hold);
}

}  // namespace zivera::fake_browser
