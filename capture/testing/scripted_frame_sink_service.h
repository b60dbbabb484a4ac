#ifndef CAPTURE_TESTING_SCRIPTED_FRAME_SINK_SERVICE_H_
#define CAPTURE_TESTING_SCRIPTED_FRAME_SINK_SERVICE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "mojo/browser_services.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/public/cpp/system/buffer.h"
#include "mojo/zivera_vnc.mojom.h"

namespace zivera::vnc::capture {

// The browser end of FrameSinkCaptureService in this process, behind a real
// message pipe, for driving a FrameSinkCaptureSource frame by frame. It
// records the calls it gets, answers StartCapture as told, and keeps every
// consumer it is given so that any frame, well-formed or not, can be sent.
// Needs Mojo initialised and a task loop on this thread.
class ScriptedFrameSinkService : public BrowserServices,
                                 public mojom::FrameSinkCaptureService {
 public:
  ScriptedFrameSinkService();
  ScriptedFrameSinkService(const ScriptedFrameSinkService&) = delete;
  ScriptedFrameSinkService& operator=(const ScriptedFrameSinkService&) = delete;
  ~ScriptedFrameSinkService() override;

  // While unavailable, the service accessors return null.
  void set_available(bool available) { available_ = available; }
  // What StartCapture answers from now on.
  void set_capture_result(mojom::CaptureResult result) { result_ = result; }
  // Keeps StartCapture replies until AnswerPendingStarts().
  void set_defer_replies(bool defer) { defer_replies_ = defer; }
  void AnswerPendingStarts();

  // "start <id>", "stop <id>", "viewer <0|1>", "display-observer", in order.
  const std::vector<std::string>& calls() const { return calls_; }
  // The consumers of every StartCapture so far, oldest first.
  std::vector<mojo::Remote<mojom::FrameConsumer>>& consumers() {
    return consumers_;
  }
  mojom::FrameConsumer* latest_consumer() { return consumers_.back().get(); }

  // Sends `buffer` as a frame of the given geometry to the latest consumer.
  void SendFrame(const mojo::SharedBufferHandle& buffer,
                 uint64_t size,
                 uint32_t width,
                 uint32_t height,
                 uint32_t stride,
                 std::vector<mojom::DamageRectPtr> damage = {});

  // BrowserServices:
  bool EnsureConnected() override { return available_; }
  mojom::FrameSinkCaptureService* GetFrameSinkCaptureService() override;
  mojom::InputInjectionService* GetInputInjectionService() override;

  // mojom::FrameSinkCaptureService:
  void GetDisplays(GetDisplaysCallback callback) override;
  void StartCapture(int64_t display_id,
                    mojo::PendingRemote<mojom::FrameConsumer> consumer,
                    StartCaptureCallback callback) override;
  void StopCapture(int64_t display_id) override;
  void AddDisplayObserver(
      mojo::PendingRemote<mojom::DisplayObserver> observer) override;
  void SetViewerActive(bool active) override;

 private:
  mojo::Receiver<mojom::FrameSinkCaptureService> receiver_{this};
  mojo::Remote<mojom::FrameSinkCaptureService> remote_;
  bool available_ = true;
  mojom::CaptureResult result_ = mojom::CaptureResult::kOk;
  bool defer_replies_ = false;
  std::vector<StartCaptureCallback> pending_replies_;
  std::vector<std::string> calls_;
  std::vector<mojo::Remote<mojom::FrameConsumer>> consumers_;
};

}  // namespace zivera::vnc::capture

#endif  // CAPTURE_TESTING_SCRIPTED_FRAME_SINK_SERVICE_H_
