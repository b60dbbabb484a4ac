#ifndef CAPTURE_FRAMESINK_CAPTURE_SOURCE_H_
#define CAPTURE_FRAMESINK_CAPTURE_SOURCE_H_

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/memory/weak_ptr.h"
#include "capture/capture_source.h"
#include "capture/frame_buffer_mappings.h"
#include "capture/shared_memory_mapper.h"
#include "mojo/browser_services.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/zivera_vnc.mojom.h"

namespace zivera::vnc::capture {

// Frames that the browser renders for one of its displays, received through
// FrameConsumer in shared memory. Pixels are handed on unconverted, so the
// browser's buffers are in the Frame layout already; a frame whose geometry
// cannot be read from its buffer is dropped with a warning. The stream ends
// on its own (a null frame, once) when the browser stops it, its pipe
// closes, or a display switch is refused.
//
// Main thread only: the Mojo receiver, the reply handlers and the frame
// callback all run there. No reply handler runs after destruction.
class FrameSinkCaptureSource : public CaptureSource,
                               public mojom::FrameConsumer {
 public:
  // `chrome` (not owned, non-null) and `mapper` must outlive the source.
  FrameSinkCaptureSource(
      BrowserServices* chrome,
      int64_t display_id,
      SharedMemoryMapper* mapper = SharedMemoryMapper::System());
  FrameSinkCaptureSource(const FrameSinkCaptureSource&) = delete;
  FrameSinkCaptureSource& operator=(const FrameSinkCaptureSource&) = delete;
  ~FrameSinkCaptureSource() override;

  // CaptureSource:
  bool Start(FrameCallback cb) override;
  void Stop() override;
  void Pause() override;
  void Resume() override;
  void SetTargetFps(int fps) override;

  // Moves the stream to display `new_id`. False when not streaming or when
  // the browser is not reachable. A refusal of the new stream ends the
  // stream.
  bool SwitchDisplay(int64_t new_id);

  // mojom::FrameConsumer:
  void OnFrame(mojo::ScopedSharedBufferHandle buffer,
               uint64_t size,
               uint32_t width,
               uint32_t height,
               uint32_t stride,
               int64_t aux,
               std::vector<mojom::DamageRectPtr> damage) override;
  void OnStreamStopped() override;

  int64_t display_id() const { return display_id_; }
  int target_fps() const { return target_fps_.load(); }
  bool streaming() const { return streaming_; }
  bool paused() const { return paused_; }
  size_t kept_mappings() const { return mappings_.count(); }

 private:
  enum class ReplyKind { kStart, kResume, kSwitch };

  // Binds a fresh consumer pipe and asks the browser to stream the current
  // display into it.
  void RequestStream(mojom::FrameSinkCaptureService* service, ReplyKind kind);
  void OnStartCaptureReply(ReplyKind kind,
                           uint64_t stream,
                           mojom::CaptureResult result);
  void OnConsumerDisconnected();
  // Tells the frame callback, once, that no more frames will come.
  void EndStream();

  BrowserServices* const chrome_;
  int64_t display_id_;
  mojo::Receiver<mojom::FrameConsumer> receiver_{this};
  FrameCallback frame_callback_;
  std::atomic<int32_t> target_fps_{30};
  bool streaming_ = false;
  bool paused_ = false;
  FrameBufferMappings mappings_;
  // Counts consumer pipes, so a late reply about a replaced stream is
  // ignored.
  uint64_t stream_serial_ = 0;
  base::WeakPtrFactory<FrameSinkCaptureSource> weak_factory_{this};
};

}  // namespace zivera::vnc::capture

#endif  // CAPTURE_FRAMESINK_CAPTURE_SOURCE_H_
