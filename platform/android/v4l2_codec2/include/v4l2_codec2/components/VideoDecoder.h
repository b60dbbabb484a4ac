// Copyright 2026 The ZiveraOS Authors

#ifndef PLATFORM_ANDROID_V4L2_CODEC2_COMPONENTS_VIDEODECODER_H_
#define PLATFORM_ANDROID_V4L2_CODEC2_COMPONENTS_VIDEODECODER_H_

#include <functional>
#include <memory>

#include "base/functional/callback.h"
#include "base/task/single_thread_task_runner.h"
#include "v4l2_codec2/common/VideoTypes.h"
#include "v4l2_codec2/components/BitstreamBuffer.h"
#include "v4l2_codec2/components/VideoFrame.h"
#include "v4l2_codec2/components/VideoFramePool.h"

namespace android {

// The decode back end of the decode component. Every call, and every
// callback, runs on the task runner the back end was created with.
class VideoDecoder {
 public:
  enum class DecodeStatus {
    kOk = 0,
    kAborted = 1,  // flushed before it was done
    kError = 2,
  };
  static const char* DecodeStatusToString(DecodeStatus status);

  using GetPoolCB = base::RepeatingCallback<std::unique_ptr<VideoFramePool>(
      const ui::Size& size,
      HalPixelFormat pixelFormat,
      size_t numOutputBuffers)>;
  using DecodeCB = base::OnceCallback<void(DecodeStatus)>;
  using OutputCB = base::RepeatingCallback<void(std::unique_ptr<VideoFrame>)>;
  using ErrorCB = base::RepeatingCallback<void()>;

  virtual ~VideoDecoder() = default;

  virtual void decode(std::unique_ptr<ConstBitstreamBuffer> buffer,
                      DecodeCB decodeCb) = 0;
  // Outputs everything decoded so far, then answers |drainCb|.
  virtual void drain(DecodeCB drainCb) = 0;
  // Abandons the work in progress; pending callbacks answer kAborted.
  virtual void flush() = 0;
};

// How the decode component makes its back end: (codec, input buffer size,
// minimum number of output buffers, the three callbacks, the component's
// task runner) → back end or null.
using VideoDecoderFactory = std::function<std::unique_ptr<VideoDecoder>(
    VideoCodec codec,
    size_t inputBufferSize,
    size_t minNumOutputBuffers,
    VideoDecoder::GetPoolCB getPoolCb,
    VideoDecoder::OutputCB outputCb,
    VideoDecoder::ErrorCB errorCb,
    scoped_refptr<base::SingleThreadTaskRunner> taskRunner)>;

}  // namespace android

#endif  // PLATFORM_ANDROID_V4L2_CODEC2_COMPONENTS_VIDEODECODER_H_
