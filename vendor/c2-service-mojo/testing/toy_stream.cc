// Copyright 2026 The ZiveraOS Authors

#include "vendor/c2-service-mojo/testing/toy_stream.h"

#include <C2PlatformSupport.h>

#include <cstring>
#include <vector>

#include "tools/fake_arc_host/toy_video.h"

namespace android::testing {

std::optional<C2ConstLinearBlock> ToyFrameBlock(uint32_t index,
                                                uint32_t width,
                                                uint32_t height) {
  // The bytes come from the fake host's toy encoder.
  const std::vector<uint8_t> bytes =
      arc::fake::toy::EncodeToyFrame({width, height, index});
  std::shared_ptr<C2BlockPool> pool;
  std::shared_ptr<C2LinearBlock> block;
  // A failure to get the pool or to fetch a block yields nullopt.
  if (GetCodec2BlockPool(C2BlockPool::BASIC_LINEAR, nullptr, &pool) != C2_OK ||
      pool->fetchLinearBlock(
          static_cast<uint32_t>(bytes.size()),
          C2MemoryUsage(C2MemoryUsage::CPU_READ, C2MemoryUsage::CPU_WRITE),
          &block) != C2_OK) {
    return std::nullopt;
  }
  C2WriteView view = block->map();
  if (view.error() != C2_OK)
    return std::nullopt;
  std::memcpy(view.data(), bytes.data(), bytes.size());
  // The shared range is exactly the encoded bytes, even if the fetched block is larger.
  return block->share(0, static_cast<uint32_t>(bytes.size()));
}

bool ShowsToyFrame(const C2ConstGraphicBlock& block, uint32_t index) {
  C2GraphicView view = block.map();
  // Only a crop at the origin is checked, since the layout below carries the crop's width and
  // height but no offset.
  if (view.error() != C2_OK || block.crop().left || block.crop().top)
    return false;
  // Stride and plane offsets come from the mapped view, the size from the crop.
  const arc::fake::toy::Nv12Layout layout{
      block.crop().width, block.crop().height, view.layout().stride,
      view.layout().yOffset, view.layout().uvOffset};
  return arc::fake::toy::HasPattern(index, layout, view.base());
}

}  // namespace android::testing
