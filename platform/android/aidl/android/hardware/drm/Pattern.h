// Copyright 2026 The ZiveraOS Authors
// The encrypted and skipped 16-byte blocks of a pattern (cbcs).

#ifndef AIDL_ANDROID_HARDWARE_DRM_PATTERN_H_
#define AIDL_ANDROID_HARDWARE_DRM_PATTERN_H_

#include <cstdint>

namespace aidl::android::hardware::drm {

struct Pattern {
  int32_t encryptBlocks = 0;
  int32_t skipBlocks = 0;

  bool operator==(const Pattern&) const = default;
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_PATTERN_H_
