// Copyright 2026 The ZiveraOS Authors
// Codec2 buffers: linear and graphic blocks over ashmem, their mapped
// views, and buffers made of shared (const) blocks. Blocks are cheap to copy:
// copies share one allocation, freed with the last of them.

#ifndef PLATFORM_ANDROID_CODEC2_C2BUFFER_H_
#define PLATFORM_ANDROID_CODEC2_C2BUFFER_H_

#include <cutils/native_handle.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "C2.h"

// C2Handle is the native handle itself, so a handle() pointer belongs to its C2Allocation and is
// deleted with it.
typedef native_handle_t C2Handle;

struct C2MemoryUsage {
  static constexpr uint64_t CPU_READ = 1 << 0;
  static constexpr uint64_t CPU_WRITE = 1 << 1;
  // Both arguments are ORed into one mask: (CPU_READ, CPU_WRITE) gives expected == 3.
  C2MemoryUsage(uint64_t read, uint64_t write) : expected(read | write) {}
  uint64_t expected;
};

struct C2Rect {
  C2Rect() = default;
  C2Rect(uint32_t w, uint32_t h) : width(w), height(h) {}
  // Returns a copy moved to (l, t) with the same width and height; *this is left unchanged.
  C2Rect at(uint32_t l, uint32_t t) const {
    C2Rect r = *this;
    r.left = l;
    r.top = t;
    return r;
  }
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t left = 0;
  uint32_t top = 0;
};

// One ashmem region and the native handle holding its descriptor.
class C2Allocation;
// One mapping of a whole allocation.
class C2Mapping;

// An error view has null data and zero capacity, so check error() first. A good view holds its
// mapping, so data() stays valid for the view's whole life even after every block is gone.
class C2ReadView {
 public:
  explicit C2ReadView(c2_status_t error) : error_(error) {}
  C2ReadView(std::shared_ptr<C2Mapping> mapping, size_t offset, uint32_t size);
  const uint8_t* data() const { return data_; }
  uint32_t capacity() const { return capacity_; }
  c2_status_t error() const { return error_; }

 private:
  std::shared_ptr<C2Mapping> mapping_;
  const uint8_t* data_ = nullptr;
  uint32_t capacity_ = 0;
  c2_status_t error_ = C2_OK;
};

// base() and data() return the same pointer, the start of the allocation, and capacity() is the
// full allocation size.
class C2WriteView {
 public:
  explicit C2WriteView(c2_status_t error) : error_(error) {}
  C2WriteView(std::shared_ptr<C2Mapping> mapping, uint32_t size);
  uint8_t* base() { return data_; }
  uint8_t* data() { return data_; }
  uint32_t capacity() const { return capacity_; }
  c2_status_t error() const { return error_; }

 private:
  std::shared_ptr<C2Mapping> mapping_;
  uint8_t* data_ = nullptr;
  uint32_t capacity_ = 0;
  c2_status_t error_ = C2_OK;
};

// A read-only window of size_ bytes at offset_ into a shared allocation. Copying it adds one owner
// of that allocation.
class C2ConstLinearBlock {
 public:
  C2ConstLinearBlock(std::shared_ptr<C2Allocation> allocation,
                     uint32_t offset,
                     uint32_t size);
  const C2Handle* handle() const;
  uint32_t offset() const { return offset_; }
  uint32_t size() const { return size_; }
  C2ReadView map() const;

 private:
  std::shared_ptr<C2Allocation> allocation_;
  uint32_t offset_;
  uint32_t size_;
};

// Owns a whole allocation for writing; share() hands out const windows over the same memory
// without copying the bytes.
class C2LinearBlock {
 public:
  explicit C2LinearBlock(std::shared_ptr<C2Allocation> allocation);
  const C2Handle* handle() const;
  uint32_t capacity() const;
  C2WriteView map();
  C2ConstLinearBlock share(uint32_t offset, uint32_t size) const;

 private:
  std::shared_ptr<C2Allocation> allocation_;
};

// NV12 in one region: Y plane of stride = width, then interleaved UV.
struct C2PlanarLayout {
  // Offsets are in bytes from the view's base().
  uint32_t stride = 0;
  size_t yOffset = 0;
  size_t uvOffset = 0;
};

// base() is the start of the whole region; the Y and UV planes are reached by adding the layout
// offsets to it.
class C2GraphicView {
 public:
  explicit C2GraphicView(c2_status_t error) : error_(error) {}
  C2GraphicView(std::shared_ptr<C2Mapping> mapping, C2PlanarLayout layout);
  uint8_t* base() const { return data_; }
  const C2PlanarLayout& layout() const { return layout_; }
  c2_status_t error() const { return error_; }

 private:
  std::shared_ptr<C2Mapping> mapping_;
  uint8_t* data_ = nullptr;
  C2PlanarLayout layout_;
  c2_status_t error_ = C2_OK;
};

class C2ConstGraphicBlock {
 public:
  C2ConstGraphicBlock(std::shared_ptr<C2Allocation> allocation,
                      uint32_t width,
                      uint32_t height,
                      uint32_t format,
                      C2Rect crop);
  const C2Handle* handle() const;
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t format() const { return format_; }
  const C2Rect& crop() const { return crop_; }
  C2GraphicView map() const;

 private:
  std::shared_ptr<C2Allocation> allocation_;
  uint32_t width_;
  uint32_t height_;
  uint32_t format_;
  C2Rect crop_;
};

class C2GraphicBlock {
 public:
  C2GraphicBlock(std::shared_ptr<C2Allocation> allocation,
                 uint32_t width,
                 uint32_t height,
                 uint32_t format);
  const C2Handle* handle() const;
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t format() const { return format_; }
  C2GraphicView map();
  // Each C2ConstGraphicBlock returned copies the allocation pointer and so raises holders() by
  // one. Views keep only the mapping, so they are not counted.
  C2ConstGraphicBlock share(const C2Rect& crop) const;
  // How many blocks and shares hold this block's memory, this one included.
  long holders() const { return allocation_.use_count(); }

 private:
  std::shared_ptr<C2Allocation> allocation_;
  uint32_t width_;
  uint32_t height_;
  uint32_t format_;
};

class C2Buffer {
 public:
  static std::shared_ptr<C2Buffer> CreateLinearBuffer(
      const C2ConstLinearBlock& block);
  static std::shared_ptr<C2Buffer> CreateGraphicBuffer(
      const C2ConstGraphicBlock& block);

  // Blocks are held by value, and each copy shares its allocation.
  struct Data {
    std::vector<C2ConstLinearBlock> linearBlocks;
    std::vector<C2ConstGraphicBlock> graphicBlocks;
  };
  const Data& data() const { return data_; }

 private:
  Data data_;
};

class C2BlockPool {
 public:
  typedef uint64_t local_id_t;
  // These are the only ids GetCodec2BlockPool accepts.
  enum : local_id_t {
    BASIC_LINEAR = 0,
    BASIC_GRAPHIC = 1,
  };

  virtual ~C2BlockPool() = default;
  virtual local_id_t getLocalId() const = 0;
  virtual c2_status_t fetchLinearBlock(
      uint32_t capacity,
      C2MemoryUsage usage,
      std::shared_ptr<C2LinearBlock>* block) = 0;
  // NV12 only: |format| is recorded, the layout is always NV12.
  virtual c2_status_t fetchGraphicBlock(
      uint32_t width,
      uint32_t height,
      uint32_t format,
      C2MemoryUsage usage,
      std::shared_ptr<C2GraphicBlock>* block) = 0;
};

#endif  // PLATFORM_ANDROID_CODEC2_C2BUFFER_H_
