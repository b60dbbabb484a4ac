// Copyright 2026 The ZiveraOS Authors
// A provisioning request.

#ifndef AIDL_ANDROID_HARDWARE_DRM_PROVISIONREQUEST_H_
#define AIDL_ANDROID_HARDWARE_DRM_PROVISIONREQUEST_H_

#include <cstdint>
#include <string>
#include <vector>

namespace aidl::android::hardware::drm {

struct ProvisionRequest {
  std::vector<uint8_t> request;
  std::string defaultUrl;

  bool operator==(const ProvisionRequest&) const = default;
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_PROVISIONREQUEST_H_
