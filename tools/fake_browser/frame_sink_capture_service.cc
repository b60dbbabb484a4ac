/*
 * Holds the display list and at most one frame stream per display id. StartCapture finds the
 * display and either keeps a refused consumer, or builds a Stream of consumer remote, producer and
 * repeating timer and sends a first frame at once. On each tick, SendFrame asks the producer
 * whether a frame is due, takes a buffer from NextBuffer, renders into it and sends the consumer a
 * read-only clone. Control methods such as RemoveDisplay, StopStream, HoldFrames and CloseAll
 * change the same state the Mojo methods read, and display changes reach observers through
 * NotifyObservers.
 */
#include "tools/fake_browser/frame_sink_capture_service.h"

#include <string>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "mojo/public/cpp/system/buffer.h"

namespace zivera::fake_browser {

FrameSinkCaptureService::FrameSinkCaptureService(EventLog* log, Options options)
    : log_(log), options_(std::move(options)) {}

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
  // An unknown id removes nothing but observers are still told.
  std::erase_if(displays_, [id](const auto& d) { return d->id == id; });
  // Observers hear of it before the display's stream ends.
  NotifyObservers();
  auto it = streams_.find(id);
  if (it != streams_.end()) {
    // Sent before erasing, since erasing destroys the remote; unlike StopStream, no event is
    // logged.
    it->second->consumer->OnStreamStopped();
    streams_.erase(it);
  }
}

void FrameSinkCaptureService::CloseAll() {
  // Dropping the streams destroys their timers and remotes, so no further frame is sent.
  streams_.clear();
  refused_consumers_.clear();
  observers_.Clear();
  receivers_.Clear();
}

void FrameSinkCaptureService::SetCaptureResult(mojom::CaptureResult result) {
  log_->Add("capture-result " + std::to_string(static_cast<int>(result)));
  capture_result_ = result;
}

void FrameSinkCaptureService::StopStream(int64_t id) {
  auto it = streams_.find(id);
  if (it == streams_.end())
    return;
  log_->Add("stream-stopped " + std::to_string(id));
  it->second->consumer->OnStreamStopped();
  streams_.erase(it);
}

void FrameSinkCaptureService::HoldFrames(bool hold) {
  log_->Add(std::string("hold ") + (hold ? "1" : "0"));
  hold_frames_ = hold;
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
  // Display 0 is the primary one.
  const mojom::DisplayInfo* display = nullptr;
  for (const auto& d : displays_) {
    // There is no break, so when several displays match, the last one wins.
    if (d->id == display_id || (display_id == 0 && d->is_primary))
      display = d.get();
  }
  if (!display) {
    std::move(callback).Run(mojom::CaptureResult::kInvalidDisplay);
    return;
  }
  // Checked after the lookup, so an unknown display answers kInvalidDisplay even while a refusal
  // is set.
  if (capture_result_ != mojom::CaptureResult::kOk) {
    // The refused consumer stays open, silent, as a browser may keep it.
    refused_consumers_.emplace_back(std::move(consumer));
    std::move(callback).Run(capture_result_);
    return;
  }
  auto stream = std::make_unique<Stream>();
  stream->consumer.Bind(std::move(consumer));
  // A consumer that disconnects ends its stream, and the log records the display id.
  stream->consumer.set_disconnect_handler(base::BindOnce(
      [](FrameSinkCaptureService* self, int64_t id) {
        self->log_->Add("consumer gone " + std::to_string(id));
        self->streams_.erase(id);
      },
      this, display_id));
  stream->producer = options_.producer_factory(*display);
  // On failure the local stream, bound consumer included, is discarded and never recorded.
  if (!stream->producer) {
    std::move(callback).Run(mojom::CaptureResult::kFailed);
    return;
  }
  stream->timer.Start(FROM_HERE, options_.frame_interval,
                      base::BindRepeating(&FrameSinkCaptureService::SendFrame,
                                          base::Unretained(this), display_id));
  // A second capture of the same id replaces the old stream, destroying its timer and remote.
  streams_[display_id] = std::move(stream);
  std::move(callback).Run(mojom::CaptureResult::kOk);
  // The first frame goes out right after the reply, not one interval later.
  SendFrame(display_id);
}

void FrameSinkCaptureService::StopCapture(int64_t display_id) {
  log_->Add("stop " + std::to_string(display_id));
  streams_.erase(display_id);
}

void FrameSinkCaptureService::AddDisplayObserver(
    mojo::PendingRemote<mojom::DisplayObserver> observer) {
  log_->Add("display-observer");
  // The observer gets the current list before it joins the set, so it is not told twice.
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
  // Held ticks are skipped, not queued, and the frame counter does not advance.
  if (it == streams_.end() || hold_frames_)
    return;
  Stream& stream = *it->second;
  // A producer with nothing new skips the tick without touching buffers or the counter.
  if (!stream.producer->FrameDue())
    return;
  PooledBuffer fresh;
  // With no pool, fresh lives only for this call; the read-only clone sent below is what the
  // consumer keeps.
  PooledBuffer* target = NextBuffer(stream, fresh);
  if (!target)
    return;
  std::vector<mojom::DamageRectPtr> damage =
      stream.producer->Render(static_cast<uint8_t*>(target->mapping->get()));
  // Only pooled buffers advance the turn: a pool of 3 gives buffers 0, 1, 2, 0, and so on. A
  // failed allocation returns earlier, so the same slot is tried again on the next tick.
  if (target != &fresh)
    stream.next_buffer = (stream.next_buffer + 1) % stream.pool.size();
  const FrameProducer& producer = *stream.producer;
  stream.consumer->OnFrame(
      target->buffer->Clone(mojo::SharedBufferHandle::AccessMode::READ_ONLY),
      producer.size(), producer.width(), producer.height(), producer.stride(),
      static_cast<int64_t>(stream.frame), std::move(damage));
  ++stream.frame;
}

FrameSinkCaptureService::PooledBuffer* FrameSinkCaptureService::NextBuffer(
    Stream& stream,
    PooledBuffer& fresh) {
  const uint64_t size = stream.producer->size();
  PooledBuffer* target = &fresh;
  if (options_.buffer_pool > 0) {
    // Empty slots are added on first use. Each slot gets memory the first time its turn comes and
    // keeps it, so the producer's size must stay fixed for the stream.
    if (stream.pool.size() < options_.buffer_pool)
      stream.pool.resize(options_.buffer_pool);
    target = &stream.pool[stream.next_buffer];
  }
  if (!target->buffer.is_valid()) {
    target->buffer = mojo::SharedBufferHandle::Create(size);
    if (target->buffer.is_valid())
      target->mapping = target->buffer->Map(size);
    // A failed create or map leaves the slot empty, so the next attempt starts over.
    if (!target->mapping) {
      LOG(ERROR) << "FakeBrowser: no shared memory for a frame";
      target->buffer.reset();
      return nullptr;
    }
  }
  return target;
}

void FrameSinkCaptureService::NotifyObservers() {
  observers_.ForEach([this](mojom::DisplayObserver* observer) {
    // Each observer gets its own copy of the list.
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
