// Copyright 2026 The ZiveraOS Authors
// Names a set of stored keys.

#ifndef AIDL_ANDROID_HARDWARE_DRM_KEYSETID_H_
#define AIDL_ANDROID_HARDWARE_DRM_KEYSETID_H_

#include <cstdint>
#include <vector>

namespace aidl::android::hardware::drm {

struct KeySetId {
  std::vector<uint8_t> keySetId;

  bool operator==(const KeySetId&) const = default;
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_KEYSETID_H_
