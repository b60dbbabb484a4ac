// Copyright 2026 The ZiveraOS Authors
// Robustness of a DRM session.

#ifndef AIDL_ANDROID_HARDWARE_DRM_SECURITYLEVEL_H_
#define AIDL_ANDROID_HARDWARE_DRM_SECURITYLEVEL_H_

#include <cstdint>

namespace aidl::android::hardware::drm {

enum class SecurityLevel : int32_t {
  UNKNOWN = 0,
  SW_SECURE_CRYPTO = 1,
  SW_SECURE_DECODE = 2,
  HW_SECURE_CRYPTO = 3,
  HW_SECURE_DECODE = 4,
  HW_SECURE_ALL = 5,
  DEFAULT = 6,
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_SECURITYLEVEL_H_
