// Mojo message validation on arbitrary bytes: the header, then every
// request and response validator of zivera.vnc.mojom and of the generic
// test interface; what passes is also deserialised.
// Input: byte 0 = number of attached handles (mod 8), the rest = message.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mojo/public/cpp/bindings/lib/validation_context.h"
#include "mojo/public/cpp/bindings/message.h"
#include "mojo/public/interfaces/tests/test_interfaces.mojom.h"
#include "mojo/zivera_vnc.mojom.h"

namespace {

namespace mojom = zivera::vnc::mojom;

// A single object implements all six vnc interfaces with empty methods. Any request that validates
// can then be dispatched, its arguments deserialised, and everything dropped.
class Sink : public mojom::FrameConsumer,
             public mojom::DisplayObserver,
             public mojom::ClipboardObserver,
             public mojom::FrameSinkCaptureService,
             public mojom::InputInjectionService,
             public mojom::ZiveraVncService {
 public:
  void OnFrame(mojo::ScopedSharedBufferHandle,
               uint64_t,
               uint32_t,
               uint32_t,
               uint32_t,
               int64_t,
               std::vector<mojom::DamageRectPtr>) override {}
  void OnStreamStopped() override {}
  void OnDisplaysChanged(std::vector<mojom::DisplayInfoPtr>) override {}
  void OnClipboardChanged(const std::string&) override {}
  void GetDisplays(GetDisplaysCallback) override {}
  void StartCapture(int64_t,
                    mojo::PendingRemote<mojom::FrameConsumer>,
                    StartCaptureCallback) override {}
  void StopCapture(int64_t) override {}
  void AddDisplayObserver(
      mojo::PendingRemote<mojom::DisplayObserver>) override {}
  void SetViewerActive(bool) override {}
  void InjectKey(int32_t, bool) override {}
  void InjectPointer(int32_t, int32_t, uint8_t, int8_t, int64_t) override {}
  void InjectText(const std::string&) override {}
  void AddClipboardObserver(
      mojo::PendingRemote<mojom::ClipboardObserver>) override {}
  void BindFrameSinkCaptureService(
      mojo::PendingReceiver<mojom::FrameSinkCaptureService>) override {}
  void BindInputInjectionService(
      mojo::PendingReceiver<mojom::InputInjectionService>) override {}
};

// Runs one interface's validators over the same bytes twice, first as a request and then as a
// response.
template <typename Interface>
void Check(const std::vector<uint8_t>& bytes, size_t num_handles, Sink* sink) {
  for (bool response : {false, true}) {
    // Each pass builds its own message from a fresh copy of the bytes, so neither pass sees what
    // the other did to its message.
    mojo::Message message{std::vector<uint8_t>(bytes), {}};
    // The context is told that num_handles handles exist, although the message is built with an
    // empty handle list. Handle indices up to that count therefore pass validation.
    mojo::internal::ValidationContext context(
        message.data(), message.data_num_bytes(), num_handles, 0);
    const uint8_t* payload = nullptr;
    // A bad header ends both passes for this interface, because the response pass would check the
    // same header.
    if (!mojo::internal::ValidateMessageHeader(
            message.data(), message.data_num_bytes(), &context, &payload)) {
      return;
    }
    bool ok = response ? Interface::ValidateResponse_(message, &context)
                       : Interface::ValidateRequest_(message, &context);
    // Accept dispatches without a responder, so a request that expects a response is only
    // validated.
    if (ok && !response &&
        !message.has_flag(mojo::internal::kMessageExpectsResponse)) {
      // Handles beyond those attached come out invalid, which is fine.
      if constexpr (std::is_base_of_v<Interface, Sink>)
        Interface::StubDispatch_::Accept(sink, &message);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  // The first byte gives 0 to 7 handles, and the rest is the message.
  size_t num_handles = data[0] % 8;
  std::vector<uint8_t> bytes(data + 1, data + size);
  Sink sink;
  Check<mojom::FrameConsumer>(bytes, num_handles, &sink);
  Check<mojom::DisplayObserver>(bytes, num_handles, &sink);
  Check<mojom::ClipboardObserver>(bytes, num_handles, &sink);
  Check<mojom::FrameSinkCaptureService>(bytes, num_handles, &sink);
  Check<mojom::InputInjectionService>(bytes, num_handles, &sink);
  Check<mojom::ZiveraVncService>(bytes, num_handles, &sink);
  Check<mojo::test::Echo>(bytes, num_handles, &sink);
  return 0;
}
