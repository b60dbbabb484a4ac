/*
 * Declares the root service. It owns a receiver set for its own interface and holds pointers to
 * the event log and to the two services it binds requests to, none of which it owns, so all three
 * must outlive it.
 */
#ifndef TOOLS_FAKE_BROWSER_ZIVERA_VNC_SERVICE_H_
#define TOOLS_FAKE_BROWSER_ZIVERA_VNC_SERVICE_H_

#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/zivera_vnc.mojom.h"
#include "tools/fake_browser/event_log.h"
#include "tools/fake_browser/frame_sink_capture_service.h"
#include "tools/fake_browser/input_injection_service.h"

namespace zivera::fake_browser {

namespace mojom = ::zivera::vnc::mojom;

// The root service a bootstrapped daemon talks to; hands out the others.
class ZiveraVncService : public mojom::ZiveraVncService {
 public:
  ZiveraVncService(EventLog* log,
                   FrameSinkCaptureService* frame_sink,
                   InputInjectionService* input);
  ~ZiveraVncService() override;

  // May be called repeatedly; each receiver joins the same set and is served by this object.
  void Bind(mojo::PendingReceiver<mojom::ZiveraVncService> receiver);
  void CloseAll();

  // mojom::ZiveraVncService:
  void BindFrameSinkCaptureService(
      mojo::PendingReceiver<mojom::FrameSinkCaptureService> receiver) override;
  void BindInputInjectionService(
      mojo::PendingReceiver<mojom::InputInjectionService> receiver) override;

 private:
  // Borrowed; never deleted here.
  EventLog* log_;
  FrameSinkCaptureService* frame_sink_;
  InputInjectionService* input_;
  mojo::ReceiverSet<mojom::ZiveraVncService> receivers_;
};

}  // namespace zivera::fake_browser

#endif  // TOOLS_FAKE_BROWSER_ZIVERA_VNC_SERVICE_H_
