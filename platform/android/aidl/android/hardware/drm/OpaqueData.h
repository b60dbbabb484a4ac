// Copyright 2026 The ZiveraOS Authors
// Bytes only the plugin reads.

#ifndef AIDL_ANDROID_HARDWARE_DRM_OPAQUEDATA_H_
#define AIDL_ANDROID_HARDWARE_DRM_OPAQUEDATA_H_

#include <cstdint>
#include <vector>

namespace aidl::android::hardware::drm {

struct OpaqueData {
  std::vector<uint8_t> opaqueData;

  bool operator==(const OpaqueData&) const = default;
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_OPAQUEDATA_H_
