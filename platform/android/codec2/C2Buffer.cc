// Copyright 2026 The ZiveraOS Authors

#include "C2Buffer.h"

#include <cutils/ashmem.h>
#include <sys/mman.h>
#include <unistd.h>

#include <utility>

#include "C2Allocation.h"

// A failed ashmem_create_region leaves handle_ null, so valid() reports false and map() returns
// null; size_ is kept either way.
C2Allocation::C2Allocation(const char* name, size_t size) : size_(size) {
  const int fd = ashmem_create_region(name, size);
  if (fd < 0)
    return;
  // The handle carries only the region's descriptor and no ints, so data[0] is the fd that map()
  // later hands to mmap.
  handle_ = native_handle_create(/*numFds=*/1, /*numInts=*/0);
  handle_->data[0] = fd;
}

// Closing the descriptor does not unmap anything: a C2Mapping that outlives its allocation keeps
// its pages until its own destructor calls munmap.
C2Allocation::~C2Allocation() {
  if (handle_) {
    native_handle_close(handle_);
    native_handle_delete(handle_);
  }
}

// The weak_ptr cache makes callers share one mmap while any view still holds it; once every view
// is gone, the next call maps again, possibly at a new address. The mutex stops two threads from
// both missing the cache and mapping twice.
std::shared_ptr<C2Mapping> C2Allocation::map() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto mapping = mapping_.lock())
    return mapping;
  if (!handle_)
    return nullptr;
  // The whole region is mapped read-write and MAP_SHARED, so bytes written through a write view
  // show up in every other view of the same allocation.
  void* data = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED,
                    handle_->data[0], 0);
  if (data == MAP_FAILED)
    return nullptr;
  auto mapping =
      std::make_shared<C2Mapping>(static_cast<uint8_t*>(data), size_);
  mapping_ = mapping;
  return mapping;
}

C2Mapping::~C2Mapping() {
  munmap(data_, size_);
}

// The offset is not checked here; C2ConstLinearBlock::map bounds it before building the view.
C2ReadView::C2ReadView(std::shared_ptr<C2Mapping> mapping,
                       size_t offset,
                       uint32_t size)
    : mapping_(std::move(mapping)),
      data_(mapping_->data() + offset),
      capacity_(size) {}

// A write view always starts at byte 0 and spans the whole allocation.
C2WriteView::C2WriteView(std::shared_ptr<C2Mapping> mapping, uint32_t size)
    : mapping_(std::move(mapping)), data_(mapping_->data()), capacity_(size) {}

C2GraphicView::C2GraphicView(std::shared_ptr<C2Mapping> mapping,
                             C2PlanarLayout layout)
    : mapping_(std::move(mapping)), data_(mapping_->data()), layout_(layout) {}

C2ConstLinearBlock::C2ConstLinearBlock(std::shared_ptr<C2Allocation> allocation,
                                       uint32_t offset,
                                       uint32_t size)
    : allocation_(std::move(allocation)), offset_(offset), size_(size) {}

const C2Handle* C2ConstLinearBlock::handle() const {
  return allocation_->handle();
}

C2ReadView C2ConstLinearBlock::map() const {
  // Widening to size_t keeps the sum from wrapping. Offset 0xFFFFFFF0 plus size 0x20 gives
  // 0x100000010, which fails the check; in uint32_t the sum would be 0x10 and would pass.
  if (size_t{offset_} + size_ > allocation_->size())
    return C2ReadView(C2_BAD_VALUE);
  std::shared_ptr<C2Mapping> mapping = allocation_->map();
  if (!mapping)
    return C2ReadView(C2_NO_MEMORY);
  return C2ReadView(std::move(mapping), offset_, size_);
}

C2LinearBlock::C2LinearBlock(std::shared_ptr<C2Allocation> allocation)
    : allocation_(std::move(allocation)) {}

const C2Handle* C2LinearBlock::handle() const {
  return allocation_->handle();
}

uint32_t C2LinearBlock::capacity() const {
  return static_cast<uint32_t>(allocation_->size());
}

C2WriteView C2LinearBlock::map() {
  std::shared_ptr<C2Mapping> mapping = allocation_->map();
  if (!mapping)
    return C2WriteView(C2_NO_MEMORY);
  return C2WriteView(std::move(mapping), capacity());
}

// Nothing checks the range here; an out-of-range share fails later in C2ConstLinearBlock::map with
// C2_BAD_VALUE. Each share adds one owner of the allocation.
C2ConstLinearBlock C2LinearBlock::share(uint32_t offset, uint32_t size) const {
  return C2ConstLinearBlock(allocation_, offset, size);
}

namespace {

// For 640x480 the stride is 640, Y starts at 0 and the interleaved UV plane at 307200, right after
// the width*height luma bytes.
C2PlanarLayout Nv12Layout(uint32_t width, uint32_t height) {
  return {width, 0, size_t{width} * height};
}

}  // namespace

C2ConstGraphicBlock::C2ConstGraphicBlock(
    std::shared_ptr<C2Allocation> allocation,
    uint32_t width,
    uint32_t height,
    uint32_t format,
    C2Rect crop)
    : allocation_(std::move(allocation)),
      width_(width),
      height_(height),
      format_(format),
      crop_(crop) {}

const C2Handle* C2ConstGraphicBlock::handle() const {
  return allocation_->handle();
}

// The view spans the whole frame; crop_ is only carried for readers and moves neither base nor
// layout.
C2GraphicView C2ConstGraphicBlock::map() const {
  std::shared_ptr<C2Mapping> mapping = allocation_->map();
  if (!mapping)
    return C2GraphicView(C2_NO_MEMORY);
  return C2GraphicView(std::move(mapping), Nv12Layout(width_, height_));
}

C2GraphicBlock::C2GraphicBlock(std::shared_ptr<C2Allocation> allocation,
                               uint32_t width,
                               uint32_t height,
                               uint32_t format)
    : allocation_(std::move(allocation)),
      width_(width),
      height_(height),
      format_(format) {}

const C2Handle* C2GraphicBlock::handle() const {
  return allocation_->handle();
}

C2GraphicView C2GraphicBlock::map() {
  std::shared_ptr<C2Mapping> mapping = allocation_->map();
  if (!mapping)
    return C2GraphicView(C2_NO_MEMORY);
  return C2GraphicView(std::move(mapping), Nv12Layout(width_, height_));
}

// The crop is stored as given and is not checked against width and height.
C2ConstGraphicBlock C2GraphicBlock::share(const C2Rect& crop) const {
  return C2ConstGraphicBlock(allocation_, width_, height_, format_, crop);
}

// Each buffer holds exactly one block and leaves the other vector empty; the copied block shares
// the caller's allocation.
std::shared_ptr<C2Buffer> C2Buffer::CreateLinearBuffer(
    const C2ConstLinearBlock& block) {
  auto buffer = std::shared_ptr<C2Buffer>(new C2Buffer());
  buffer->data_.linearBlocks.push_back(block);
  return buffer;
}

std::shared_ptr<C2Buffer> C2Buffer::CreateGraphicBuffer(
    const C2ConstGraphicBlock& block) {
  auto buffer = std::shared_ptr<C2Buffer>(new C2Buffer());
  buffer->data_.graphicBlocks.push_back(block);
  return buffer;
}
