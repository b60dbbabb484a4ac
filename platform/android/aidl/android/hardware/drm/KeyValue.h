// Copyright 2026 The ZiveraOS Authors
// A name and its value.

#ifndef AIDL_ANDROID_HARDWARE_DRM_KEYVALUE_H_
#define AIDL_ANDROID_HARDWARE_DRM_KEYVALUE_H_

#include <string>

namespace aidl::android::hardware::drm {

struct KeyValue {
  std::string key;
  std::string value;

  bool operator==(const KeyValue&) const = default;
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_KEYVALUE_H_
