// Copyright 2026 The ZiveraOS Authors
// An opaque request for the license server.

#ifndef AIDL_ANDROID_HARDWARE_DRM_KEYREQUEST_H_
#define AIDL_ANDROID_HARDWARE_DRM_KEYREQUEST_H_

#include <cstdint>
#include <string>
#include <vector>
#include <aidl/android/hardware/drm/KeyRequestType.h>

namespace aidl::android::hardware::drm {

struct KeyRequest {
  std::vector<uint8_t> request;
  KeyRequestType requestType = KeyRequestType::INITIAL;
  std::string defaultUrl;

  bool operator==(const KeyRequest&) const = default;
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_KEYREQUEST_H_
