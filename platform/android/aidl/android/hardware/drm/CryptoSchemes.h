// Copyright 2026 The ZiveraOS Authors
// What a factory supports.

#ifndef AIDL_ANDROID_HARDWARE_DRM_CRYPTOSCHEMES_H_
#define AIDL_ANDROID_HARDWARE_DRM_CRYPTOSCHEMES_H_

#include <vector>
#include <aidl/android/hardware/drm/SupportedContentType.h>
#include <aidl/android/hardware/drm/Uuid.h>

namespace aidl::android::hardware::drm {

struct CryptoSchemes {
  std::vector<Uuid> uuids;
  std::vector<SupportedContentType> mimeTypes;

  bool operator==(const CryptoSchemes&) const = default;
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_CRYPTOSCHEMES_H_
