#ifndef TOOLS_FAKE_BROWSER_CONTROL_SERVICE_H_
#define TOOLS_FAKE_BROWSER_CONTROL_SERVICE_H_

#include "dbus/bus.h"
#include "dbus/exported_object.h"
#include "tools/fake_browser/event_log.h"
#include "tools/fake_browser/frame_sink_capture_service.h"
#include "tools/fake_browser/input_injection_service.h"
#include "tools/fake_browser/zivera_vnc_service.h"

namespace zivera::fake_browser {

// org.zivera.FakeBrowser at /org/zivera/FakeBrowser, for tests and
// demos:
//   GetEvents() -> as            everything recorded so far, in order
//   SetClipboard(s)              the device clipboard changes
//   AddDisplay(x id, s name, i width, i height, b primary)
//   RemoveDisplay(x id)
//   CloseConnections()           drops every Mojo pipe (browser "crash")
//   SetCaptureResult(i result)   what the next StartCapture answers (0, 1
//                                or 2), until changed
//   StopStream(x id)             ends that display's stream from the
//                                browser side; the display stays
//   HoldFrames(b hold)           streams stay open but send nothing
class ControlService {
 public:
  static constexpr char kServiceName[] = "org.zivera.FakeBrowser";
  static constexpr char kPath[] = "/org/zivera/FakeBrowser";
  static constexpr char kInterface[] = "org.zivera.FakeBrowser";

  ControlService(EventLog* log,
                 ZiveraVncService* root,
                 FrameSinkCaptureService* frame_sink,
                 InputInjectionService* input);

  bool Export(dbus::Bus* bus);

 private:
  using Handler = void (ControlService::*)(dbus::MethodCall*,
                                           dbus::Response*,
                                           bool*);
  void Dispatch(Handler handler,
                dbus::MethodCall* call,
                dbus::ExportedObject::ResponseSender sender);
  void GetEvents(dbus::MethodCall* call, dbus::Response* response, bool* ok);
  void SetClipboard(dbus::MethodCall* call, dbus::Response* response, bool* ok);
  void AddDisplay(dbus::MethodCall* call, dbus::Response* response, bool* ok);
  void RemoveDisplay(dbus::MethodCall* call,
                     dbus::Response* response,
                     bool* ok);
  void CloseConnections(dbus::MethodCall* call,
                        dbus::Response* response,
                        bool* ok);
  void SetCaptureResult(dbus::MethodCall* call,
                        dbus::Response* response,
                        bool* ok);
  void StopStream(dbus::MethodCall* call, dbus::Response* response, bool* ok);
  void HoldFrames(dbus::MethodCall* call, dbus::Response* response, bool* ok);

  EventLog* log_;
  ZiveraVncService* root_;
  FrameSinkCaptureService* frame_sink_;
  InputInjectionService* input_;
};

}  // namespace zivera::fake_browser

#endif  // TOOLS_FAKE_BROWSER_CONTROL_SERVICE_H_
