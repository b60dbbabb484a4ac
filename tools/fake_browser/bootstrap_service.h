#ifndef TOOLS_FAKE_BROWSER_BOOTSTRAP_SERVICE_H_
#define TOOLS_FAKE_BROWSER_BOOTSTRAP_SERVICE_H_

#include "dbus/bus.h"
#include "dbus/exported_object.h"
#include "tools/fake_browser/event_log.h"
#include "tools/fake_browser/zivera_vnc_service.h"

namespace zivera::fake_browser {

// org.chromium.MojoConnectionService: each BootstrapMojoConnectionForZiveraVnc
// call gets one end of a fresh socket pair over which an invitation with
// pipe 0 bound to ZiveraVncService has been sent.
class BootstrapService {
 public:
  BootstrapService(EventLog* log, ZiveraVncService* service, bool omit_fd);

  // Exports the method on |bus|; false on failure.
  bool Export(dbus::Bus* bus);

 private:
  void Bootstrap(dbus::MethodCall* call,
                 dbus::ExportedObject::ResponseSender sender);

  EventLog* log_;
  ZiveraVncService* service_;
  // Answer without a descriptor, as a broken browser would.
  bool omit_fd_;
};

}  // namespace zivera::fake_browser

#endif  // TOOLS_FAKE_BROWSER_BOOTSTRAP_SERVICE_H_
