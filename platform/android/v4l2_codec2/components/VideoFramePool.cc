// Copyright 2026 The ZiveraOS Authors

#include "v4l2_codec2/components/VideoFramePool.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/time/time.h"

namespace android {
namespace {

// Blocks come back when the framework drops its last reference, which no
// one announces: a waiting request looks again this often.
constexpr base::TimeDelta kRetryDelay = base::Milliseconds(2);

}  // namespace

std::unique_ptr<VideoFramePool> VideoFramePool::Create(
    std::shared_ptr<C2BlockPool> blockPool,
    size_t numBuffers,
    const ui::Size& size,
    HalPixelFormat pixelFormat,
    scoped_refptr<base::SingleThreadTaskRunner> taskRunner) {
  // Null pool or runner, zero buffers, or a non-positive width or height gives null.
  if (!blockPool || numBuffers == 0 || size.width <= 0 || size.height <= 0 ||
      !taskRunner) {
    return nullptr;
  }
  std::vector<std::shared_ptr<C2GraphicBlock>> blocks;
  // All numBuffers blocks are fetched up front with CPU read and write usage. One failed fetch
  // makes the whole creation return null.
  for (size_t i = 0; i < numBuffers; ++i) {
    std::shared_ptr<C2GraphicBlock> block;
    if (blockPool->fetchGraphicBlock(
            static_cast<uint32_t>(size.width),
            static_cast<uint32_t>(size.height),
            static_cast<uint32_t>(pixelFormat),
            C2MemoryUsage(C2MemoryUsage::CPU_READ, C2MemoryUsage::CPU_WRITE),
            &block) != C2_OK) {
      return nullptr;
    }
    blocks.push_back(std::move(block));
  }
  return std::unique_ptr<VideoFramePool>(
      new VideoFramePool(std::move(blocks), std::move(taskRunner)));
}

VideoFramePool::VideoFramePool(
    std::vector<std::shared_ptr<C2GraphicBlock>> blocks,
    scoped_refptr<base::SingleThreadTaskRunner> taskRunner)
    : blocks_(std::move(blocks)), task_runner_(std::move(taskRunner)) {}

VideoFramePool::~VideoFramePool() = default;

bool VideoFramePool::getVideoFrame(GetVideoFrameCB cb) {
  // Only one request may wait at a time. A second call while one waits returns false and keeps the
  // first callback. The answer always comes from a posted task, never inside this call.
  if (pending_)
    return false;
  pending_ = std::move(cb);
  task_runner_->PostTask(FROM_HERE, base::BindOnce(&VideoFramePool::tryAnswer,
                                                   weak_factory_.GetWeakPtr()));
  return true;
}

void VideoFramePool::tryAnswer() {
  if (!pending_)
    return;
  for (size_t i = 0; i < blocks_.size(); ++i) {
    // The scan is round robin from next_: with 4 blocks and next_ 3, it checks 3, 0, 1, 2. next_
    // may reach the block count, and the modulo wraps it.
    const size_t id = (next_ + i) % blocks_.size();
    // Only the pool holds a free block and its memory.
    if (blocks_[id].use_count() != 1 || blocks_[id]->holders() != 1)
      continue;
    // The shared_ptr passed to the frame raises use_count, so this block counts as busy until the
    // frame and its users let go.
    next_ = id + 1;
    std::move(pending_).Run(
        FrameWithBlockId(VideoFrame::Create(blocks_[id]),
                         static_cast<uint32_t>(id)));
    return;
  }
  // With no free block, the scan runs again after kRetryDelay. The weak pointer ends these retries
  // once the pool is destroyed.
  task_runner_->PostDelayedTask(
      FROM_HERE,
      base::BindOnce(&VideoFramePool::tryAnswer, weak_factory_.GetWeakPtr()),
      kRetryDelay);
}

}  // namespace android
