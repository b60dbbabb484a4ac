// Copyright 2026 The ZiveraOS Authors

#include "tools/fake_arc_host/video_host_service.h"

#include <sstream>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/task/single_thread_task_runner.h"

namespace arc::fake {

VideoHostService::VideoHostService(EventSink events)
    : events_(std::move(events)) {}

VideoHostService::~VideoHostService() = default;

// The weak pointer stops the task if the service is gone; list iterators stay valid while other
// entries are added or erased.
template <typename T>
void VideoHostService::ForgetSoon(Owned<T>* owned,
                                  typename Owned<T>::iterator it) {
  base::SingleThreadTaskRunner::GetCurrentDefault()->PostTask(
      FROM_HERE, base::BindOnce(
                     [](base::WeakPtr<VideoHostService> self, Owned<T>* owned,
                        typename Owned<T>::iterator it) {
                       if (self)
                         owned->erase(it);
                     },
                     weak_factory_.GetWeakPtr(), owned, it));
}

// Each binding is a list entry that logs and removes itself when its pipe closes.
void VideoHostService::BindVideoHost(mojo::ScopedMessagePipeHandle pipe) {
  hosts_.push_back(std::make_unique<mojo::Receiver<mojom::VideoHost>>(
      this, mojo::PendingReceiver<mojom::VideoHost>(std::move(pipe))));
  auto it = std::prev(hosts_.end());
  (*it)->set_disconnect_handler(base::BindOnce(
      [](VideoHostService* self,
         Owned<mojo::Receiver<mojom::VideoHost>>::iterator it) {
        self->events_("video-host-closed");
        self->ForgetSoon(&self->hosts_, it);
      },
      base::Unretained(this), it));
}

void VideoHostService::DropVideoHosts() {
  // Destroying the receivers closes their pipes without running their disconnect handlers, so only
  // this one event is logged.
  hosts_.clear();
  events_("dropped-video-host");
}

bool VideoHostService::RunCommand(const std::string& line) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  if (command == "drop-video-host") {
    DropVideoHosts();
    return true;
  }
  // A command not starting with "vda-" is left for other handlers.
  if (command.rfind("vda-", 0) != 0)
    return false;
  long value = 0;
  // A missing or non-numeric value leaves has_value false.
  const bool has_value = static_cast<bool>(words >> value);
  // Only 1..63 is taken; 0 or 64 falls through to bad-command.
  if (command == "vda-buffers" && has_value && value > 0 && value < 64) {
    decoder_options_.buffer_count = static_cast<uint32_t>(value);
  } else if (command == "vda-error-at" && has_value) {
    // Taken as given, with no range check.
    decoder_options_.error_at = static_cast<int>(value);
  } else if (command == "vda-close-before-init" && has_value) {
    decoder_options_.close_before_init = value != 0;
  } else if (command == "vda-rerequest" && has_value && value > 0 &&
             value < 64) {
    // Acts on decoders alive now, without changing decoder_options_.
    for (auto& decoder : decoders_)
      decoder->RequestBuffersAgain(static_cast<uint32_t>(value));
  } else {
    // Rejected commands are logged but still count as handled.
    events_("bad-command " + line);
    return true;
  }
  // Accepted commands are echoed verbatim to the event sink.
  events_(line);
  return true;
}

void VideoHostService::CreateVideoAcceleratorFactory(
    CreateVideoAcceleratorFactoryCallback callback) {
  events_("video-factory");
  factories_.push_back(
      std::make_unique<mojo::Receiver<mojom::VideoAcceleratorFactory>>(this));
  auto it = std::prev(factories_.end());
  // The receiver is bound before the callback gets its remote.
  std::move(callback).Run((*it)->BindNewPipeAndPassRemote());
  (*it)->set_disconnect_handler(base::BindOnce(
      [](VideoHostService* self,
         Owned<mojo::Receiver<mojom::VideoAcceleratorFactory>>::iterator it) {
        self->ForgetSoon(&self->factories_, it);
      },
      base::Unretained(this), it));
}

void VideoHostService::CreateDecodeAccelerator(
    mojo::PendingReceiver<mojom::VideoDecodeAccelerator> vda) {
  events_("vda-created");
  // A placeholder entry first, so its iterator exists for the decoder's close callback before the
  // decoder is built.
  decoders_.push_back(nullptr);
  auto it = std::prev(decoders_.end());
  *it = std::make_unique<FakeVideoDecoder>(
      std::move(vda), decoder_options_, events_,
      base::BindOnce(
          [](VideoHostService* self, Owned<FakeVideoDecoder>::iterator it) {
            self->ForgetSoon(&self->decoders_, it);
          },
          base::Unretained(this), it));
}

void VideoHostService::CreateEncodeAccelerator(
    mojo::PendingReceiver<mojom::VideoEncodeAccelerator> vea) {
  // Dropping the receiver closes the caller's pipe; no encoder is served.
  events_("vea-unavailable");
  vea.reset();
}

}  // namespace arc::fake
