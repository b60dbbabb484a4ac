// Copyright 2026 The ZiveraOS Authors
// A content type a scheme can play, with its range of security levels.

#ifndef AIDL_ANDROID_HARDWARE_DRM_SUPPORTEDCONTENTTYPE_H_
#define AIDL_ANDROID_HARDWARE_DRM_SUPPORTEDCONTENTTYPE_H_

#include <string>
#include <aidl/android/hardware/drm/SecurityLevel.h>

namespace aidl::android::hardware::drm {

struct SupportedContentType {
  std::string mime;
  SecurityLevel minLevel = SecurityLevel::UNKNOWN;
  SecurityLevel maxLevel = SecurityLevel::UNKNOWN;

  bool operator==(const SupportedContentType&) const = default;
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_SUPPORTEDCONTENTTYPE_H_
