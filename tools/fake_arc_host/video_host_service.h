// Copyright 2026 The ZiveraOS Authors

#ifndef TOOLS_FAKE_ARC_HOST_VIDEO_HOST_SERVICE_H_
#define TOOLS_FAKE_ARC_HOST_VIDEO_HOST_SERVICE_H_

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "arc/mojom/video.mojom.h"
#include "base/memory/weak_ptr.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/system/message_pipe.h"
#include "tools/fake_arc_host/fake_video_decoder.h"

namespace arc::fake {

// The browser's VideoHost (v5) and its accelerator factories, serving the
// toy decoder. Single-threaded: everything runs on the host's task loop.
class VideoHostService : public mojom::VideoHost,
                         public mojom::VideoAcceleratorFactory {
 public:
  using EventSink = std::function<void(const std::string&)>;

  explicit VideoHostService(EventSink events);
  VideoHostService(const VideoHostService&) = delete;
  VideoHostService& operator=(const VideoHostService&) = delete;
  ~VideoHostService() override;

  void BindVideoHost(mojo::ScopedMessagePipeHandle pipe);
  // Closes every VideoHost pipe, as a restarting browser would; the
  // accelerators made so far stay.
  void DropVideoHosts();
  // Runs one "vda-..." command line; false if it is not one.
  bool RunCommand(const std::string& line);

  // mojom::VideoHost:
  void CreateVideoAcceleratorFactory(
      CreateVideoAcceleratorFactoryCallback callback) override;
  // mojom::VideoAcceleratorFactory:
  void CreateDecodeAccelerator(
      mojo::PendingReceiver<mojom::VideoDecodeAccelerator> vda) override;
  void CreateEncodeAccelerator(
      mojo::PendingReceiver<mojom::VideoEncodeAccelerator> vea) override;

 private:
  template <typename T>
  using Owned = std::list<std::unique_ptr<T>>;
  // Destroys |it| from a fresh task: a receiver must not die inside its
  // own handler.
  template <typename T>
  void ForgetSoon(Owned<T>* owned, typename Owned<T>::iterator it);

  const EventSink events_;
  FakeDecoderOptions decoder_options_;
  Owned<mojo::Receiver<mojom::VideoHost>> hosts_;
  Owned<mojo::Receiver<mojom::VideoAcceleratorFactory>> factories_;
  Owned<FakeVideoDecoder> decoders_;
  base::WeakPtrFactory<VideoHostService> weak_factory_{this};
};

}  // namespace arc::fake

#endif  // TOOLS_FAKE_ARC_HOST_VIDEO_HOST_SERVICE_H_
