/*
 * Serves the root Mojo interface over any number of pipes. It logs each bind request, then
 * forwards it to the capture or input service given at construction; CloseAll drops every pipe
 * bound here at once.
 */
#include "tools/fake_browser/zivera_vnc_service.h"

#include <utility>

namespace zivera::fake_browser {

ZiveraVncService::ZiveraVncService(EventLog* log,
                                   FrameSinkCaptureService* frame_sink,
                                   InputInjectionService* input)
    : log_(log), frame_sink_(frame_sink), input_(input) {}

ZiveraVncService::~ZiveraVncService() = default;

void ZiveraVncService::Bind(
    mojo::PendingReceiver<mojom::ZiveraVncService> receiver) {
  receivers_.Add(this, std::move(receiver));
}

void ZiveraVncService::CloseAll() {
  // Only this interface's pipes close; receivers already handed to the other services stay with
  // them.
  receivers_.Clear();
}

void ZiveraVncService::BindFrameSinkCaptureService(
    mojo::PendingReceiver<mojom::FrameSinkCaptureService> receiver) {
  log_->Add("bind FrameSinkCaptureService");
  frame_sink_->Bind(std::move(receiver));
}

void ZiveraVncService::BindInputInjectionService(
    mojo::PendingReceiver<mojom::InputInjectionService> receiver) {
  log_->Add("bind InputInjectionService");
  input_->Bind(std::move(receiver));
}

}  // namespace zivera::fake_browser
