// Copyright 2026 The ZiveraOS Authors
// The state of one key.

#ifndef AIDL_ANDROID_HARDWARE_DRM_KEYSTATUSTYPE_H_
#define AIDL_ANDROID_HARDWARE_DRM_KEYSTATUSTYPE_H_

#include <cstdint>

namespace aidl::android::hardware::drm {

enum class KeyStatusType : int32_t {
  USABLE = 0,
  EXPIRED = 1,
  OUTPUT_NOT_ALLOWED = 2,
  STATUS_PENDING = 3,
  INTERNAL_ERROR = 4,
  USABLE_IN_FUTURE = 5,
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_KEYSTATUSTYPE_H_
