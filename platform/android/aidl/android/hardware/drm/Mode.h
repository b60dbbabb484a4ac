// Copyright 2026 The ZiveraOS Authors
// The cipher mode of a sample.

#ifndef AIDL_ANDROID_HARDWARE_DRM_MODE_H_
#define AIDL_ANDROID_HARDWARE_DRM_MODE_H_

#include <cstdint>

namespace aidl::android::hardware::drm {

enum class Mode : int32_t {
  UNENCRYPTED = 0,
  AES_CTR = 1,
  AES_CBC_CTS = 2,
  AES_CBC = 3,
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_MODE_H_
