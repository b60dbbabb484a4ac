#ifndef TOOLS_FAKE_BROWSER_FRAME_SINK_CAPTURE_SERVICE_H_
#define TOOLS_FAKE_BROWSER_FRAME_SINK_CAPTURE_SERVICE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/time/time.h"
#include "base/timer/timer.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/public/cpp/system/buffer.h"
#include "mojo/zivera_vnc.mojom.h"
#include "tools/fake_browser/event_log.h"
#include "tools/fake_browser/frame_producer.h"

namespace zivera::fake_browser {

namespace mojom = ::zivera::vnc::mojom;

// The browser's displays and their frame streams.
class FrameSinkCaptureService : public mojom::FrameSinkCaptureService {
 public:
  struct Options {
    base::TimeDelta frame_interval = base::Milliseconds(33);
    // Shared buffers reused in turn per stream; 0 sends every frame in a
    // fresh buffer.
    size_t buffer_pool = 0;
    FrameProducerFactory producer_factory;
  };

  FrameSinkCaptureService(EventLog* log, Options options);
  ~FrameSinkCaptureService() override;

  void Bind(mojo::PendingReceiver<mojom::FrameSinkCaptureService> receiver);

  // Changes the display list and tells every observer.
  void SetDisplays(std::vector<mojom::DisplayInfoPtr> displays);
  void AddDisplay(mojom::DisplayInfoPtr display);
  void RemoveDisplay(int64_t id);
  // Drops every pipe, as a browser going away would.
  void CloseAll();
  // What the next StartCapture of a known display answers, until changed.
  void SetCaptureResult(mojom::CaptureResult result);
  // Ends the stream of display `id` from this side; the display stays.
  void StopStream(int64_t id);
  // While held, streams stay open but send nothing.
  void HoldFrames(bool hold);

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
  struct PooledBuffer {
    mojo::ScopedSharedBufferHandle buffer;
    mojo::ScopedSharedBufferMapping mapping;
  };
  struct Stream {
    mojo::Remote<mojom::FrameConsumer> consumer;
    std::unique_ptr<FrameProducer> producer;
    std::vector<PooledBuffer> pool;
    size_t next_buffer = 0;
    uint64_t frame = 0;
    base::RepeatingTimer timer;
  };

  void SendFrame(int64_t display_id);
  // The buffer the next frame of `stream` goes into; null on failure.
  PooledBuffer* NextBuffer(Stream& stream, PooledBuffer& fresh);
  void NotifyObservers();
  std::vector<mojom::DisplayInfoPtr> CloneDisplays() const;

  EventLog* log_;
  Options options_;
  mojom::CaptureResult capture_result_ = mojom::CaptureResult::kOk;
  bool hold_frames_ = false;
  std::vector<mojom::DisplayInfoPtr> displays_;
  std::map<int64_t, std::unique_ptr<Stream>> streams_;
  std::vector<mojo::PendingRemote<mojom::FrameConsumer>> refused_consumers_;
  mojo::ReceiverSet<mojom::FrameSinkCaptureService> receivers_;
  mojo::RemoteSet<mojom::DisplayObserver> observers_;
};

}  // namespace zivera::fake_browser

#endif  // TOOLS_FAKE_BROWSER_FRAME_SINK_CAPTURE_SERVICE_H_
