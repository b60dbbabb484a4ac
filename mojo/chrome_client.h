#ifndef MOJO_CHROME_CLIENT_H_
#define MOJO_CHROME_CLIENT_H_

#include <memory>

#include "base/memory/scoped_refptr.h"
#include "mojo/browser_services.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/zivera_vnc.mojom.h"

namespace dbus {
class Bus;
}

namespace mojo::core {
class ScopedIPCSupport;
}

namespace zivera::vnc {

// The daemon's Mojo link to the browser. The browser hands out the link
// over D-Bus: a descriptor carrying an invitation whose pipe 0 is its
// ZiveraVncService. The two service remotes are bound through it on first
// use. Any pipe closing resets its remote; callers reconnect through
// EnsureConnected. Main thread only.
class ChromeClient : public BrowserServices {
 public:
  ChromeClient();
  ChromeClient(const ChromeClient&) = delete;
  ChromeClient& operator=(const ChromeClient&) = delete;
  ~ChromeClient() override;

  // Stores |bus| and bootstraps the link unless it is bound. True when the
  // root remote is bound afterwards. Blocks up to 25 s on the browser.
  bool Connect(scoped_refptr<dbus::Bus> bus);
  // True if bound; otherwise reconnects with the stored bus, if any.
  bool EnsureConnected() override;

  // Null while the root remote is unbound.
  mojom::FrameSinkCaptureService* GetFrameSinkCaptureService() override;
  mojom::InputInjectionService* GetInputInjectionService() override;

 private:
  std::unique_ptr<mojo::core::ScopedIPCSupport> ipc_support_;
  scoped_refptr<dbus::Bus> bus_;
  mojo::Remote<mojom::ZiveraVncService> vnc_service_;
  mojo::Remote<mojom::FrameSinkCaptureService> frame_sink_service_;
  mojo::Remote<mojom::InputInjectionService> input_service_;
};

}  // namespace zivera::vnc

#endif  // MOJO_CHROME_CLIENT_H_
