// Copyright 2026 The ZiveraOS Authors
// What a key request is for.

#ifndef AIDL_ANDROID_HARDWARE_DRM_KEYTYPE_H_
#define AIDL_ANDROID_HARDWARE_DRM_KEYTYPE_H_

#include <cstdint>

namespace aidl::android::hardware::drm {

enum class KeyType : int32_t {
  OFFLINE = 0,
  STREAMING = 1,
  RELEASE = 2,
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_KEYTYPE_H_
