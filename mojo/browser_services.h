#ifndef MOJO_BROWSER_SERVICES_H_
#define MOJO_BROWSER_SERVICES_H_

#include "mojo/zivera_vnc.mojom.h"

namespace zivera::vnc {

// What the capture and input code asks of the browser link: the two service
// remotes, bound on first use, and a way to reconnect. ChromeClient is the
// real one. Main thread only.
class BrowserServices {
 public:
  virtual ~BrowserServices() = default;

  // True when the link is up, reconnecting first if it is down.
  virtual bool EnsureConnected() = 0;
  // Null while the browser is not reachable.
  virtual mojom::FrameSinkCaptureService* GetFrameSinkCaptureService() = 0;
  virtual mojom::InputInjectionService* GetInputInjectionService() = 0;
};

}  // namespace zivera::vnc

#endif  // MOJO_BROWSER_SERVICES_H_
