// Copyright 2026 The ZiveraOS Authors

#include "v4l2_codec2/components/VideoFrame.h"

#include <utility>

namespace android {

std::unique_ptr<VideoFrame> VideoFrame::Create(
    std::shared_ptr<C2GraphicBlock> block) {
  // Returns null for a missing block, a block without a native handle, or a handle with no
  // descriptors. Otherwise the handle's first numFds data entries are copied as the frame's
  // descriptors.
  if (!block || !block->handle() || block->handle()->numFds < 1)
    return nullptr;
  std::vector<int> fds(block->handle()->data,
                       block->handle()->data + block->handle()->numFds);
  return std::unique_ptr<VideoFrame>(
      new VideoFrame(std::move(block), std::move(fds)));
}

VideoFrame::VideoFrame(std::shared_ptr<C2GraphicBlock> block,
                       std::vector<int> fds)
    : block_(std::move(block)), fds_(std::move(fds)) {}

C2ConstGraphicBlock VideoFrame::getGraphicBlock() const {
  // Shares the block cropped to visible_rect_. For example, left 0, top 8, right 640 and bottom
  // 488 give a 640x480 crop placed at (0, 8).
  C2Rect crop(static_cast<uint32_t>(visible_rect_.width()),
              static_cast<uint32_t>(visible_rect_.height()));
  return block_->share(crop.at(static_cast<uint32_t>(visible_rect_.left),
                               static_cast<uint32_t>(visible_rect_.top)));
}

}  // namespace android
