// Copyright 2026 The ZiveraOS Authors
// A crypto scheme's 16-byte id.

#ifndef AIDL_ANDROID_HARDWARE_DRM_UUID_H_
#define AIDL_ANDROID_HARDWARE_DRM_UUID_H_

#include <cstdint>
#include <vector>

namespace aidl::android::hardware::drm {

struct Uuid {
  std::vector<uint8_t> uuid;

  bool operator==(const Uuid&) const = default;
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_UUID_H_
