// Copyright 2026 The ZiveraOS Authors
// A secure stop record.

#ifndef AIDL_ANDROID_HARDWARE_DRM_SECURESTOP_H_
#define AIDL_ANDROID_HARDWARE_DRM_SECURESTOP_H_

#include <cstdint>
#include <vector>

namespace aidl::android::hardware::drm {

struct SecureStop {
  std::vector<uint8_t> opaqueData;

  bool operator==(const SecureStop&) const = default;
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_SECURESTOP_H_
