// Copyright 2026 The ZiveraOS Authors
// The kind of a key request handed to the application.

#ifndef AIDL_ANDROID_HARDWARE_DRM_KEYREQUESTTYPE_H_
#define AIDL_ANDROID_HARDWARE_DRM_KEYREQUESTTYPE_H_

#include <cstdint>

namespace aidl::android::hardware::drm {

enum class KeyRequestType : int32_t {
  INITIAL = 0,
  RENEWAL = 1,
  RELEASE = 2,
  NONE = 3,
  UPDATE = 4,
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_KEYREQUESTTYPE_H_
