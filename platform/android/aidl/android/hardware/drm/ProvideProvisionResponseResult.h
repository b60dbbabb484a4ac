// Copyright 2026 The ZiveraOS Authors
// What a provisioning response yields.

#ifndef AIDL_ANDROID_HARDWARE_DRM_PROVIDEPROVISIONRESPONSERESULT_H_
#define AIDL_ANDROID_HARDWARE_DRM_PROVIDEPROVISIONRESPONSERESULT_H_

#include <cstdint>
#include <vector>

namespace aidl::android::hardware::drm {

struct ProvideProvisionResponseResult {
  std::vector<uint8_t> certificate;
  std::vector<uint8_t> wrappedKey;

  bool operator==(const ProvideProvisionResponseResult&) const = default;
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_PROVIDEPROVISIONRESPONSERESULT_H_
