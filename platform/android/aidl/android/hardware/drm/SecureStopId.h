// Copyright 2026 The ZiveraOS Authors
// Names a secure stop.

#ifndef AIDL_ANDROID_HARDWARE_DRM_SECURESTOPID_H_
#define AIDL_ANDROID_HARDWARE_DRM_SECURESTOPID_H_

#include <cstdint>
#include <vector>

namespace aidl::android::hardware::drm {

struct SecureStopId {
  std::vector<uint8_t> secureStopId;

  bool operator==(const SecureStopId&) const = default;
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_SECURESTOPID_H_
