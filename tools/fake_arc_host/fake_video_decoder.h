// Copyright 2026 The ZiveraOS Authors

#ifndef TOOLS_FAKE_ARC_HOST_FAKE_VIDEO_DECODER_H_
#define TOOLS_FAKE_ARC_HOST_FAKE_VIDEO_DECODER_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "arc/mojom/video.mojom.h"
#include "base/files/scoped_file.h"
#include "base/functional/callback.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"

namespace arc::fake {

// How the next decoders behave; changed by commands between runs.
struct FakeDecoderOptions {
  uint32_t buffer_count = 6;  // asked for in ProvidePictureBuffers
  int error_at = -1;          // NotifyError instead of decoding this Decode
  bool close_before_init = false;
};

// A decode accelerator for the toy bitstream: asks for picture buffers at
// the frames' macroblock-aligned size, paints each frame's pattern into a
// free imported buffer and reports it with the frame's visible size as the
// crop. Lives on the host's one thread.
class FakeVideoDecoder : public mojom::VideoDecodeAccelerator {
 public:
  using EventSink = std::function<void(const std::string&)>;

  // |closed| runs once when the accelerator pipe closes or the decoder
  // drops it itself.
  FakeVideoDecoder(mojo::PendingReceiver<mojom::VideoDecodeAccelerator> pending,
                   const FakeDecoderOptions& options,
                   EventSink events,
                   base::OnceClosure closed);
  FakeVideoDecoder(const FakeVideoDecoder&) = delete;
  FakeVideoDecoder& operator=(const FakeVideoDecoder&) = delete;
  ~FakeVideoDecoder() override;

  void Initialize(mojom::VideoDecodeAcceleratorConfigPtr config,
                  mojo::PendingRemote<mojom::VideoDecodeClient> client,
                  InitializeCallback callback) override;
  void Decode(mojom::BitstreamBufferPtr bitstream_buffer) override;
  void AssignPictureBuffers(uint32_t count) override;
  void ImportBufferForPicture(int32_t picture_buffer_id,
                              mojom::HalPixelFormat format,
                              mojo::PlatformHandle handle_fd,
                              std::vector<mojom::VideoFramePlanePtr> planes,
                              uint64_t modifier) override;
  void ReusePictureBuffer(int32_t picture_buffer_id) override;
  void Flush(FlushCallback callback) override;
  void Reset(ResetCallback callback) override;

  // Asks for |count| buffers again at the current size, as a decoder that
  // changed its mind would.
  void RequestBuffersAgain(uint32_t count);

 private:
  struct PendingFrame {
    int32_t bitstream_id;
    uint32_t width;
    uint32_t height;
    uint32_t index;
  };
  struct PictureBuffer {
    base::ScopedFD fd;
    uint32_t stride = 0;
    size_t uv_offset = 0;
    bool free = false;
  };

  void Pump();
  bool Paint(PictureBuffer* buffer, const PendingFrame& frame);
  void Fail(mojom::VideoDecodeResult error);
  void Close();

  const FakeDecoderOptions options_;
  const EventSink events_;
  base::OnceClosure closed_;
  mojo::Receiver<mojom::VideoDecodeAccelerator> receiver_;
  mojo::Remote<mojom::VideoDecodeClient> client_;
  int decodes_ = 0;
  std::deque<PendingFrame> queue_;
  // Size the current buffers were asked for; 0x0 before the first frame.
  uint32_t coded_width_ = 0;
  uint32_t coded_height_ = 0;
  uint32_t visible_width_ = 0;
  uint32_t visible_height_ = 0;
  bool awaiting_buffers_ = false;
  std::map<int32_t, PictureBuffer> pictures_;
  FlushCallback pending_flush_;
};

}  // namespace arc::fake

#endif  // TOOLS_FAKE_ARC_HOST_FAKE_VIDEO_DECODER_H_
