#include "tools/fake_browser/frame_sink_capture_service.h"

#include <string>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "mojo/public/cpp/system/buffer.h"

namespace zivera::fake_browser {

FrameSinkCaptureService::FrameSinkCaptureService(EventLog* log,
                                                 base::TimeDelta frame_interval)
    : log_(log), frame_interval_(frame_interval) {}

FrameSinkCaptureService::~FrameSinkCaptureService() = default;

void FrameSinkCaptureService::Bind(
    mojo::PendingReceiver<mojom::FrameSinkCaptureService> receiver) {
  receivers_.Add(this, std::move(receiver));
}

void FrameSinkCaptureService::SetDisplays(
    std::vector<mojom::DisplayInfoPtr> displays) {
  displays_ = std::move(displays);
  NotifyObservers();
}

void FrameSinkCaptureService::AddDisplay(mojom::DisplayInfoPtr display) {
  displays_.push_back(std::move(display));
  NotifyObservers();
}

void FrameSinkCaptureService::RemoveDisplay(int64_t id) {
  std::erase_if(displays_, [id](const auto& d) { return d->id == id; });
  auto it = streams_.find(id);
  if (it != streams_.end()) {
    it->second->consumer->OnStreamStopped();
    streams_.erase(it);
  }
  NotifyObservers();
}

void FrameSinkCaptureService::CloseAll() {
  streams_.clear();
  observers_.Clear();
  receivers_.Clear();
}

void FrameSinkCaptureService::GetDisplays(GetDisplaysCallback callback) {
  log_->Add("get-displays");
  std::move(callback).Run(CloneDisplays());
}

void FrameSinkCaptureService::StartCapture(
    int64_t display_id,
    mojo::PendingRemote<mojom::FrameConsumer> consumer,
    StartCaptureCallback callback) {
  log_->Add("start " + std::to_string(display_id));
  const mojom::DisplayInfo* display = nullptr;
  for (const auto& d : displays_) {
    if (d->id == display_id)
      display = d.get();
  }
  if (!display) {
    std::move(callback).Run(mojom::CaptureResult::kInvalidDisplay);
    return;
  }
  auto stream = std::make_unique<Stream>();
  stream->consumer.Bind(std::move(consumer));
  stream->consumer.set_disconnect_handler(base::BindOnce(
      [](FrameSinkCaptureService* self, int64_t id) {
        self->log_->Add("consumer gone " + std::to_string(id));
        self->streams_.erase(id);
      },
      this, display_id));
  stream->picture =
      std::make_unique<TestPicture>(display->width, display->height);
  stream->timer.Start(FROM_HERE, frame_interval_,
                      base::BindRepeating(&FrameSinkCaptureService::SendFrame,
                                          base::Unretained(this), display_id));
  streams_[display_id] = std::move(stream);
  std::move(callback).Run(mojom::CaptureResult::kOk);
  SendFrame(display_id);
}

void FrameSinkCaptureService::StopCapture(int64_t display_id) {
  log_->Add("stop " + std::to_string(display_id));
  streams_.erase(display_id);
}

void FrameSinkCaptureService::AddDisplayObserver(
    mojo::PendingRemote<mojom::DisplayObserver> observer) {
  log_->Add("display-observer");
  mojo::Remote<mojom::DisplayObserver> remote(std::move(observer));
  // A new observer learns the current list at once.
  remote->OnDisplaysChanged(CloneDisplays());
  observers_.Add(remote.Unbind());
}

void FrameSinkCaptureService::SetViewerActive(bool active) {
  log_->Add(std::string("viewer ") + (active ? "1" : "0"));
}

void FrameSinkCaptureService::SendFrame(int64_t display_id) {
  auto it = streams_.find(display_id);
  if (it == streams_.end())
    return;
  Stream* stream = it->second.get();
  const TestPicture& picture = *stream->picture;
  mojo::ScopedSharedBufferHandle buffer =
      mojo::SharedBufferHandle::Create(picture.size());
  if (!buffer.is_valid()) {
    LOG(ERROR) << "FakeBrowser: no shared memory for a frame";
    return;
  }
  {
    mojo::ScopedSharedBufferMapping mapping = buffer->Map(picture.size());
    if (!mapping)
      return;
    picture.Render(stream->frame, static_cast<uint8_t*>(mapping->get()));
  }
  stream->consumer->OnFrame(
      buffer->Clone(mojo::SharedBufferHandle::AccessMode::READ_ONLY),
      picture.size(), picture.width(), picture.height(), picture.stride(),
      static_cast<int64_t>(stream->frame), picture.Damage(stream->frame));
  ++stream->frame;
}

void FrameSinkCaptureService::NotifyObservers() {
  observers_.ForEach([this](mojom::DisplayObserver* observer) {
    observer->OnDisplaysChanged(CloneDisplays());
  });
}

std::vector<mojom::DisplayInfoPtr> FrameSinkCaptureService::CloneDisplays()
    const {
  std::vector<mojom::DisplayInfoPtr> copy;
  for (const auto& d : displays_)
    copy.push_back(d->Clone());
  return copy;
}

}  // namespace zivera::fake_browser
