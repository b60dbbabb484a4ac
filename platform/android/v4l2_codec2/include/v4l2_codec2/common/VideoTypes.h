// Copyright 2026 The ZiveraOS Authors

#ifndef PLATFORM_ANDROID_V4L2_CODEC2_COMMON_VIDEOTYPES_H_
#define PLATFORM_ANDROID_V4L2_CODEC2_COMMON_VIDEOTYPES_H_

#include <cstddef>
#include <cstdint>

namespace android {

enum class VideoCodec { H264, VP8, VP9, HEVC };
const char* VideoCodecToString(VideoCodec codec);

enum class HalPixelFormat : uint32_t {
  UNKNOWN = 0x0,
  YCBCR_420_888 = 0x23,
  YV12 = 0x32315659,
  NV12 = 0x3231564e,
};

// Pixel formats of encoder input frames.
enum class VideoPixelFormat : uint32_t {
  I420 = 0,
  YV12 = 1,
  I422 = 2,
  I420A = 3,
  I444 = 4,
  NV12 = 5,
  NV21 = 6,
  YUY2 = 7,
};

namespace ui {
struct Size {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Size& other) const = default;
};
}  // namespace ui

// Left, top inclusive; right, bottom exclusive. Invalid until given an area.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = -1;
  int32_t bottom = -1;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool isValid() const { return width() >= 0 && height() >= 0; }
  bool operator==(const Rect& other) const = default;
};

struct VideoFramePlane {
  uint32_t mStride = 0;
  size_t mOffset = 0;
  size_t mSize = 0;
};

}  // namespace android

#endif  // PLATFORM_ANDROID_V4L2_CODEC2_COMMON_VIDEOTYPES_H_
