// Copyright 2026 The ZiveraOS Authors

#include "C2PlatformSupport.h"

#include "C2Allocation.h"

namespace android {
namespace {

// Every fetch makes a fresh ashmem allocation and nothing is reused; the memory goes with the last
// block sharing it. Both fetches work whatever id the pool was made with, since the id is only
// reported back by getLocalId.
class BasicBlockPool : public C2BlockPool {
 public:
  explicit BasicBlockPool(local_id_t id) : id_(id) {}

  local_id_t getLocalId() const override { return id_; }

  c2_status_t fetchLinearBlock(uint32_t capacity,
                               C2MemoryUsage /*usage*/,
                               std::shared_ptr<C2LinearBlock>* block) override {
    // Usage flags are ignored. Zero capacity is refused before any region is created.
    if (capacity == 0)
      return C2_BAD_VALUE;
    auto allocation = std::make_shared<C2Allocation>("c2-linear", capacity);
    if (!allocation->valid())
      return C2_NO_MEMORY;
    *block = std::make_shared<C2LinearBlock>(std::move(allocation));
    return C2_OK;
  }

  c2_status_t fetchGraphicBlock(uint32_t width,
                                uint32_t height,
                                uint32_t format,
                                C2MemoryUsage /*usage*/,
                                std::shared_ptr<C2GraphicBlock>* block) override {
    // Even sizes keep the half-resolution interleaved chroma plane exact.
    if (width == 0 || height == 0 || width % 2 || height % 2)
      return C2_BAD_VALUE;
    // NV12 takes 1.5 bytes per pixel, so 640x480 gives 460800. Doing the math in size_t keeps the
    // product from wrapping in 32 bits.
    const size_t size = size_t{width} * height * 3 / 2;
    auto allocation = std::make_shared<C2Allocation>("c2-graphic", size);
    if (!allocation->valid())
      return C2_NO_MEMORY;
    *block = std::make_shared<C2GraphicBlock>(std::move(allocation), width,
                                              height, format);
    return C2_OK;
  }

 private:
  const local_id_t id_;
};

}  // namespace

// Each call makes a new pool object. The component is unused, and *pool is written only on
// success.
c2_status_t GetCodec2BlockPool(C2BlockPool::local_id_t id,
                               std::shared_ptr<const C2Component> /*component*/,
                               std::shared_ptr<C2BlockPool>* pool) {
  if (id != C2BlockPool::BASIC_LINEAR && id != C2BlockPool::BASIC_GRAPHIC)
    return C2_NOT_FOUND;
  *pool = std::make_shared<BasicBlockPool>(id);
  return C2_OK;
}

}  // namespace android
