// Copyright 2026 The ZiveraOS Authors

#ifndef PLATFORM_ANDROID_V4L2_CODEC2_COMPONENTS_VIDEOFRAMEPOOL_H_
#define PLATFORM_ANDROID_V4L2_CODEC2_COMPONENTS_VIDEOFRAMEPOOL_H_

#include <C2Buffer.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "base/task/single_thread_task_runner.h"
#include "v4l2_codec2/common/VideoTypes.h"
#include "v4l2_codec2/components/VideoFrame.h"

namespace android {

// Hands out NV12 frames over a fixed set of graphic blocks, each with its
// block id (0 … count − 1). A block comes back once nothing outside the pool
// holds it any more (the frame, or the output buffer made from it, is
// gone). Lives on its task runner.
class VideoFramePool {
 public:
  using FrameWithBlockId = std::pair<std::unique_ptr<VideoFrame>, uint32_t>;
  using GetVideoFrameCB =
      base::OnceCallback<void(std::optional<FrameWithBlockId>)>;

  // Null on bad arguments or when the blocks cannot be allocated.
  static std::unique_ptr<VideoFramePool> Create(
      std::shared_ptr<C2BlockPool> blockPool,
      size_t numBuffers,
      const ui::Size& size,
      HalPixelFormat pixelFormat,
      scoped_refptr<base::SingleThreadTaskRunner> taskRunner);
  VideoFramePool(const VideoFramePool&) = delete;
  VideoFramePool& operator=(const VideoFramePool&) = delete;
  ~VideoFramePool();

  // Answers |cb| asynchronously with a frame once a block is free. False
  // while an earlier request is still waiting.
  bool getVideoFrame(GetVideoFrameCB cb);

 private:
  VideoFramePool(std::vector<std::shared_ptr<C2GraphicBlock>> blocks,
                 scoped_refptr<base::SingleThreadTaskRunner> taskRunner);
  void tryAnswer();

  const std::vector<std::shared_ptr<C2GraphicBlock>> blocks_;
  const scoped_refptr<base::SingleThreadTaskRunner> task_runner_;
  GetVideoFrameCB pending_;
  size_t next_ = 0;  // Where the search for a free block starts.
  base::WeakPtrFactory<VideoFramePool> weak_factory_{this};
};

}  // namespace android

#endif  // PLATFORM_ANDROID_V4L2_CODEC2_COMPONENTS_VIDEOFRAMEPOOL_H_
