#ifndef TOOLS_FAKE_BROWSER_FRAME_SINK_CAPTURE_SERVICE_H_
#define TOOLS_FAKE_BROWSER_FRAME_SINK_CAPTURE_SERVICE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/time/time.h"
#include "base/timer/timer.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/zivera_vnc.mojom.h"
#include "tools/fake_browser/event_log.h"
#include "tools/fake_browser/test_picture.h"

namespace zivera::fake_browser {

namespace mojom = ::zivera::vnc::mojom;

// The browser's displays and their frame streams.
class FrameSinkCaptureService : public mojom::FrameSinkCaptureService {
 public:
  FrameSinkCaptureService(EventLog* log, base::TimeDelta frame_interval);
  ~FrameSinkCaptureService() override;

  void Bind(mojo::PendingReceiver<mojom::FrameSinkCaptureService> receiver);

  // Changes the display list and tells every observer.
  void SetDisplays(std::vector<mojom::DisplayInfoPtr> displays);
  void AddDisplay(mojom::DisplayInfoPtr display);
  void RemoveDisplay(int64_t id);
  // Drops every pipe, as a browser going away would.
  void CloseAll();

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
  struct Stream {
    mojo::Remote<mojom::FrameConsumer> consumer;
    std::unique_ptr<TestPicture> picture;
    uint64_t frame = 0;
    base::RepeatingTimer timer;
  };

  void SendFrame(int64_t display_id);
  void NotifyObservers();
  std::vector<mojom::DisplayInfoPtr> CloneDisplays() const;

  EventLog* log_;
  base::TimeDelta frame_interval_;
  std::vector<mojom::DisplayInfoPtr> displays_;
  std::map<int64_t, std::unique_ptr<Stream>> streams_;
  mojo::ReceiverSet<mojom::FrameSinkCaptureService> receivers_;
  mojo::RemoteSet<mojom::DisplayObserver> observers_;
};

}  // namespace zivera::fake_browser

#endif  // TOOLS_FAKE_BROWSER_FRAME_SINK_CAPTURE_SERVICE_H_
