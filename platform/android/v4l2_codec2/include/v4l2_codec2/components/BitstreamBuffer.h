// Copyright 2026 The ZiveraOS Authors

#ifndef PLATFORM_ANDROID_V4L2_CODEC2_COMPONENTS_BITSTREAMBUFFER_H_
#define PLATFORM_ANDROID_V4L2_CODEC2_COMPONENTS_BITSTREAMBUFFER_H_

#include <C2Buffer.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace android {

// Compressed input of a decoder: |size| bytes at |offset| of |dmabuf|.
struct ConstBitstreamBuffer {
  ConstBitstreamBuffer(int32_t id,
                       C2ConstLinearBlock dmabuf,
                       size_t offset,
                       size_t size,
                       int64_t timestamp = 0)
      : id(id),
        dmabuf(std::move(dmabuf)),
        offset(offset),
        size(size),
        timestamp(timestamp) {}
  const int32_t id;
  const C2ConstLinearBlock dmabuf;
  const size_t offset;
  const size_t size;
  const int64_t timestamp;
};

// An output block an encoder fills.
struct BitstreamBuffer {
  explicit BitstreamBuffer(std::shared_ptr<C2LinearBlock> dmabuf)
      : dmabuf(std::move(dmabuf)) {}
  const std::shared_ptr<C2LinearBlock> dmabuf;
};

}  // namespace android

#endif  // PLATFORM_ANDROID_V4L2_CODEC2_COMPONENTS_BITSTREAMBUFFER_H_
