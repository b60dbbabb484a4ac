// Copyright 2026 The ZiveraOS Authors
// Events a plugin reports to its listener.

#ifndef AIDL_ANDROID_HARDWARE_DRM_EVENTTYPE_H_
#define AIDL_ANDROID_HARDWARE_DRM_EVENTTYPE_H_

#include <cstdint>

namespace aidl::android::hardware::drm {

enum class EventType : int32_t {
  PROVISION_REQUIRED = 0,
  KEY_NEEDED = 1,
  KEY_EXPIRED = 2,
  VENDOR_DEFINED = 3,
  SESSION_RECLAIMED = 4,
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_EVENTTYPE_H_
