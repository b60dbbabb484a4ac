// Copyright 2026 The ZiveraOS Authors

#ifndef VENDOR_C2_SERVICE_MOJO_MOJODECODER_H_
#define VENDOR_C2_SERVICE_MOJO_MOJODECODER_H_

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "arc/mojom/video.mojom.h"
#include "base/files/scoped_file.h"
#include "base/memory/weak_ptr.h"
#include "base/task/single_thread_task_runner.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "v4l2_codec2/components/VideoDecoder.h"
#include "vendor/c2-service-mojo/MojoReply.h"

namespace android {

class VdaClient;

// The decode back end on the browser's video decode accelerator. Public
// methods run on the decoder sequence given to Create(); accelerator
// calls and VdaClient run on the process's Mojo thread; the two meet only
// through posted tasks, those towards the decoder carrying its weak
// pointer, so nothing reaches a destroyed decoder.
class MojoDecoder : public VideoDecoder {
 public:
  enum class State { Idle = 0, Decoding = 1, Draining = 2, Flushing = 3, Error = 4 };
  static const char* StateToString(State state);

  // Extra output buffers beyond what the accelerator asks for.
  static constexpr size_t kExtraOutputBuffers = 4;
  // Bounds the wait for the accelerator at start.
  static constexpr base::TimeDelta kConnectBound = base::Seconds(10);

  // Blocks the decoder sequence until the accelerator is initialised (at
  // most kConnectBound); null when it cannot be.
  static std::unique_ptr<VideoDecoder> Create(
      VideoCodec codec,
      size_t inputBufferSize,
      size_t minNumOutputBuffers,
      GetPoolCB getPoolCb,
      OutputCB outputCb,
      ErrorCB errorCb,
      scoped_refptr<base::SingleThreadTaskRunner> taskRunner);
  MojoDecoder(const MojoDecoder&) = delete;
  MojoDecoder& operator=(const MojoDecoder&) = delete;
  ~MojoDecoder() override;

  void decode(std::unique_ptr<ConstBitstreamBuffer> buffer,
              DecodeCB decodeCb) override;
  void drain(DecodeCB drainCb) override;
  void flush() override;

 private:
  friend class VdaClient;

  struct DecodeRequest {
    std::unique_ptr<ConstBitstreamBuffer> buffer;  // Null for a drain.
    DecodeCB decodeCb;
  };

  MojoDecoder(size_t minNumOutputBuffers,
              GetPoolCB getPoolCb,
              OutputCB outputCb,
              ErrorCB errorCb,
              scoped_refptr<base::SingleThreadTaskRunner> taskRunner);
  bool start(int32_t profile);

  // Decoder sequence.
  void setState(State state);
  void enterError();
  void postDecodeCb(DecodeCB cb, DecodeStatus status);
  void pumpDecodeRequest();
  void tryFetchVideoFrame();
  void onVideoFrameReady(std::optional<VideoFramePool::FrameWithBlockId> frame);
  void importFrame(int32_t pictureId, const VideoFrame& frame);
  void onProvidePictureBuffers(uint32_t requested, ui::Size codedSize,
                               Rect visibleRect);
  void onPictureReady(int32_t pictureId, int32_t bitstreamId, Rect crop);
  void onNotifyEndOfBitstreamBuffer(int32_t bitstreamId);
  void onDecodeFailed(int32_t bitstreamId);
  void onFlushDoneOnDecoder(bool ok);
  void onResetDoneOnDecoder(bool ok);
  void onNotifyErrorOnDecoder();
  void onError();

  // Mojo thread.
  void connectOnMojoThread(int32_t profile,
                           std::shared_ptr<MojoReply::Reporter> reporter);
  void onFactoryCreated(
      int32_t profile,
      std::shared_ptr<MojoReply::Reporter> reporter,
      mojo::PendingRemote<arc::mojom::VideoAcceleratorFactory> factory);
  void decodeOnMojoThread(int32_t bitstreamId, base::ScopedFD fd,
                          size_t offset, size_t size);
  void importBufferOnMojoThread(int32_t pictureId, base::ScopedFD fd,
                                std::vector<VideoFramePlane> planes,
                                uint64_t modifier);
  void reusePictureBufferOnMojoThread(int32_t pictureId);
  void assignPictureBuffersOnMojoThread(uint32_t count);
  void flushOnMojoThread();
  void resetOnMojoThread();
  void teardownOnMojoThread();
  // Posts |task| to the Mojo thread, bound to this decoder's Mojo side.
  void postToMojo(base::OnceClosure task);

  State state_ = State::Idle;
  const scoped_refptr<base::SingleThreadTaskRunner> decoder_runner_;
  scoped_refptr<base::SingleThreadTaskRunner> mojo_runner_;

  // Mojo thread.
  mojo::Remote<arc::mojom::VideoAcceleratorFactory> factory_;
  mojo::Remote<arc::mojom::VideoDecodeAccelerator> vda_;
  std::unique_ptr<VdaClient> client_;
  std::unique_ptr<mojo::Receiver<arc::mojom::VideoDecodeClient>> client_receiver_;

  // Decoder sequence.
  std::unique_ptr<VideoFramePool> pool_;
  std::map<uint32_t, int32_t> block_to_picture_;
  std::map<int32_t, std::unique_ptr<VideoFrame>> lent_frames_;
  std::vector<std::unique_ptr<VideoFrame>> waiting_frames_;
  int32_t next_id_ = 0;
  const GetPoolCB get_pool_cb_;
  const OutputCB output_cb_;
  const ErrorCB error_cb_;
  std::deque<DecodeRequest> requests_;
  std::map<int32_t, DecodeCB> decode_cbs_;
  DecodeCB drain_cb_;
  ui::Size coded_size_{-1, -1};
  Rect visible_rect_;
  uint32_t num_output_buffers_ = 0;
  const size_t min_num_output_buffers_;

  base::WeakPtr<MojoDecoder> weak_this_;  // For tasks towards the decoder.
  base::WeakPtrFactory<MojoDecoder> weak_factory_{this};
  // Handed out and invalidated on the Mojo thread only.
  base::WeakPtrFactory<MojoDecoder> mojo_weak_factory_{this};
};

}  // namespace android

#endif  // VENDOR_C2_SERVICE_MOJO_MOJODECODER_H_
