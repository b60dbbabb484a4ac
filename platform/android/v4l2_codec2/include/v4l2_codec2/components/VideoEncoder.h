// Copyright 2026 The ZiveraOS Authors

#ifndef PLATFORM_ANDROID_V4L2_CODEC2_COMPONENTS_VIDEOENCODER_H_
#define PLATFORM_ANDROID_V4L2_CODEC2_COMPONENTS_VIDEOENCODER_H_

#include <C2Config.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/functional/callback.h"
#include "base/task/single_thread_task_runner.h"
#include "v4l2_codec2/common/VideoTypes.h"
#include "v4l2_codec2/components/BitstreamBuffer.h"

namespace android {

// One raw frame to encode: its descriptors (borrowed from the component's
// block), planes and format, the component's input index and timestamp.
class InputFrame {
 public:
  InputFrame(std::vector<int> fds,
             std::vector<VideoFramePlane> planes,
             VideoPixelFormat pixelFormat,
             uint64_t index,
             int64_t timestamp)
      : fds_(std::move(fds)),
        planes_(std::move(planes)),
        pixel_format_(pixelFormat),
        index_(index),
        timestamp_(timestamp) {}
  const std::vector<int>& fds() const { return fds_; }
  const std::vector<VideoFramePlane>& planes() const { return planes_; }
  VideoPixelFormat pixelFormat() const { return pixel_format_; }
  uint64_t index() const { return index_; }
  int64_t timestamp() const { return timestamp_; }

 private:
  const std::vector<int> fds_;
  const std::vector<VideoFramePlane> planes_;
  const VideoPixelFormat pixel_format_;
  const uint64_t index_;
  const int64_t timestamp_;
};

// The encode back end of the encode component; every call and callback on
// the component's task runner.
class VideoEncoder {
 public:
  using FetchOutputBufferCB = base::RepeatingCallback<void(
      uint32_t size, std::unique_ptr<BitstreamBuffer>* buffer)>;
  using InputBufferDoneCB = base::RepeatingCallback<void(uint64_t index)>;
  using OutputBufferDoneCB = base::RepeatingCallback<void(
      size_t dataSize,
      int64_t timestamp,
      bool keyFrame,
      std::unique_ptr<BitstreamBuffer> buffer)>;
  using DrainDoneCB = base::RepeatingCallback<void(bool success)>;
  using ErrorCB = base::RepeatingCallback<void()>;

  virtual ~VideoEncoder() = default;

  virtual bool encode(std::unique_ptr<InputFrame> frame) = 0;
  virtual void drain() = 0;
  virtual void flush() = 0;
  virtual bool setBitrate(uint32_t bitrate) = 0;
  virtual bool setPeakBitrate(uint32_t peakBitrate) = 0;
  virtual bool setFramerate(uint32_t framerate) = 0;
  virtual void requestKeyframe() = 0;
  virtual VideoPixelFormat inputFormat() const = 0;
  virtual const ui::Size& visibleSize() const = 0;
  virtual const ui::Size& codedSize() const = 0;
};

// (profile, level, visible size, stride, visible rows — both unused by
// back ends that map buffers themselves —, bitrate mode, bitrate, peak
// bitrate, the five callbacks, task runner) → back end or null.
using VideoEncoderFactory = std::function<std::unique_ptr<VideoEncoder>(
    C2Config::profile_t profile,
    std::optional<uint8_t> level,
    const ui::Size& visibleSize,
    uint32_t stride,
    uint32_t visibleRows,
    C2Config::bitrate_mode_t bitrateMode,
    uint32_t bitrate,
    std::optional<uint32_t> peakBitrate,
    VideoEncoder::FetchOutputBufferCB fetchOutputBufferCb,
    VideoEncoder::InputBufferDoneCB inputBufferDoneCb,
    VideoEncoder::OutputBufferDoneCB outputBufferDoneCb,
    VideoEncoder::DrainDoneCB drainDoneCb,
    VideoEncoder::ErrorCB errorCb,
    scoped_refptr<base::SingleThreadTaskRunner> taskRunner)>;

}  // namespace android

#endif  // PLATFORM_ANDROID_V4L2_CODEC2_COMPONENTS_VIDEOENCODER_H_
