/*
 * Stands in for the browser's capture service: the constructor binds its own receiver to a remote,
 * so callers reach it over a real message pipe. Each call it gets is logged to calls_.
 * StartCapture keeps every consumer, so SendFrame can push a frame to the newest one, and it
 * answers with result_ at once or parks the reply until AnswerPendingStarts().
 */
#include "capture/testing/scripted_frame_sink_service.h"

#include <utility>

namespace zivera::vnc::capture {

ScriptedFrameSinkService::ScriptedFrameSinkService() {
  // Callers get remote_ from GetFrameSinkCaptureService(), so their calls arrive here only when
  // the task loop runs.
  remote_.Bind(receiver_.BindNewPipeAndPassRemote());
}

ScriptedFrameSinkService::~ScriptedFrameSinkService() = default;

void ScriptedFrameSinkService::AnswerPendingStarts() {
  // Moving the list out leaves pending_replies_ empty, and the loop's vector stays unchanged even
  // if new replies get parked meanwhile.
  std::vector<StartCaptureCallback> replies = std::move(pending_replies_);
  for (StartCaptureCallback& reply : replies)
    std::move(reply).Run(result_);
}

void ScriptedFrameSinkService::SendFrame(
    const mojo::SharedBufferHandle& buffer,
    uint64_t size,
    uint32_t width,
    uint32_t height,
    uint32_t stride,
    std::vector<mojom::DamageRectPtr> damage) {
  // latest_consumer() reads consumers_.back(), so a StartCapture must have arrived first; the
  // buffer goes out as a read-only clone.
  latest_consumer()->OnFrame(
      buffer.Clone(mojo::SharedBufferHandle::AccessMode::READ_ONLY), size,
      width, height, stride, 0, std::move(damage));
}

mojom::FrameSinkCaptureService*
ScriptedFrameSinkService::GetFrameSinkCaptureService() {
  return available_ ? remote_.get() : nullptr;
}

mojom::InputInjectionService*
ScriptedFrameSinkService::GetInputInjectionService() {
  return nullptr;
}

void ScriptedFrameSinkService::GetDisplays(GetDisplaysCallback callback) {
  std::move(callback).Run({});
}

void ScriptedFrameSinkService::StartCapture(
    int64_t display_id,
    mojo::PendingRemote<mojom::FrameConsumer> consumer,
    StartCaptureCallback callback) {
  calls_.push_back("start " + std::to_string(display_id));
  consumers_.emplace_back(std::move(consumer));
  if (defer_replies_)
    pending_replies_.push_back(std::move(callback));
  else
    std::move(callback).Run(result_);
}

void ScriptedFrameSinkService::StopCapture(int64_t display_id) {
  calls_.push_back("stop " + std::to_string(display_id));
}

void ScriptedFrameSinkService::AddDisplayObserver(
    mojo::PendingRemote<mojom::DisplayObserver> /*observer*/) {
  calls_.push_back("display-observer");
}

void ScriptedFrameSinkService::SetViewerActive(bool active) {
  calls_.push_back(std::string("viewer ") + (active ? "1" : "0"));
}

}  // namespace zivera::vnc::capture
