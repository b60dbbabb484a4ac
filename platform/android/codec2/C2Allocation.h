// Copyright 2026 The ZiveraOS Authors

#ifndef PLATFORM_ANDROID_CODEC2_C2ALLOCATION_H_
#define PLATFORM_ANDROID_CODEC2_C2ALLOCATION_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "C2Buffer.h"

// One ashmem region. Every view of it shares one mapping, unmapped when
// the last view goes.
class C2Allocation {
 public:
  C2Allocation(const char* name, size_t size);
  C2Allocation(const C2Allocation&) = delete;
  C2Allocation& operator=(const C2Allocation&) = delete;
  ~C2Allocation();

  bool valid() const { return handle_ != nullptr; }
  const C2Handle* handle() const { return handle_; }
  size_t size() const { return size_; }
  // Null when the region cannot be mapped.
  std::shared_ptr<C2Mapping> map();

 private:
  const size_t size_;
  native_handle_t* handle_ = nullptr;
  std::mutex mutex_;
  std::weak_ptr<C2Mapping> mapping_;
};

class C2Mapping {
 public:
  C2Mapping(uint8_t* data, size_t size) : data_(data), size_(size) {}
  C2Mapping(const C2Mapping&) = delete;
  C2Mapping& operator=(const C2Mapping&) = delete;
  ~C2Mapping();
  uint8_t* data() const { return data_; }

 private:
  uint8_t* const data_;
  const size_t size_;
};

#endif  // PLATFORM_ANDROID_CODEC2_C2ALLOCATION_H_
