// Copyright 2026 The ZiveraOS Authors
// One clear run followed by one encrypted run of a sample.

#ifndef AIDL_ANDROID_HARDWARE_DRM_SUBSAMPLE_H_
#define AIDL_ANDROID_HARDWARE_DRM_SUBSAMPLE_H_

#include <cstdint>

namespace aidl::android::hardware::drm {

struct SubSample {
  int32_t numBytesOfClearData = 0;
  int32_t numBytesOfEncryptedData = 0;

  bool operator==(const SubSample&) const = default;
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_SUBSAMPLE_H_
