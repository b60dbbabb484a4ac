// Copyright 2026 The ZiveraOS Authors
// One key and its state.

#ifndef AIDL_ANDROID_HARDWARE_DRM_KEYSTATUS_H_
#define AIDL_ANDROID_HARDWARE_DRM_KEYSTATUS_H_

#include <cstdint>
#include <vector>
#include <aidl/android/hardware/drm/KeyStatusType.h>

namespace aidl::android::hardware::drm {

struct KeyStatus {
  std::vector<uint8_t> keyId;
  KeyStatusType type = KeyStatusType::USABLE;

  bool operator==(const KeyStatus&) const = default;
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_KEYSTATUS_H_
