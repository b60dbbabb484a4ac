// Copyright 2026 The ZiveraOS Authors

#ifndef PLATFORM_ANDROID_V4L2_CODEC2_COMPONENTS_VIDEOFRAME_H_
#define PLATFORM_ANDROID_V4L2_CODEC2_COMPONENTS_VIDEOFRAME_H_

#include <C2Buffer.h>

#include <memory>
#include <vector>

#include "v4l2_codec2/common/VideoTypes.h"

namespace android {

// A decoded picture in a graphic block, with the bitstream it came from
// and its visible area.
class VideoFrame {
 public:
  // Null if the block has no descriptor.
  static std::unique_ptr<VideoFrame> Create(std::shared_ptr<C2GraphicBlock> block);

  const std::vector<int>& getFDs() const { return fds_; }
  void setVisibleRect(const Rect& rect) { visible_rect_ = rect; }
  const Rect& getVisibleRect() const { return visible_rect_; }
  void setBitstreamId(int32_t id) { bitstream_id_ = id; }
  int32_t getBitstreamId() const { return bitstream_id_; }
  // The block shared with the visible area as its crop.
  C2ConstGraphicBlock getGraphicBlock() const;

 private:
  VideoFrame(std::shared_ptr<C2GraphicBlock> block, std::vector<int> fds);

  const std::shared_ptr<C2GraphicBlock> block_;
  const std::vector<int> fds_;  // Owned by the block.
  Rect visible_rect_;
  int32_t bitstream_id_ = -1;
};

}  // namespace android

#endif  // PLATFORM_ANDROID_V4L2_CODEC2_COMPONENTS_VIDEOFRAME_H_
