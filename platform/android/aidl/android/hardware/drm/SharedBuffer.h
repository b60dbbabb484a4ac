// Copyright 2026 The ZiveraOS Authors
// A range of a shared-memory buffer; the handle only when it is registered.

#ifndef AIDL_ANDROID_HARDWARE_DRM_SHAREDBUFFER_H_
#define AIDL_ANDROID_HARDWARE_DRM_SHAREDBUFFER_H_

#include <cstdint>
#include <aidl/android/hardware/common/NativeHandle.h>

namespace aidl::android::hardware::drm {

struct SharedBuffer {
  int32_t bufferId = 0;
  int64_t offset = 0;
  int64_t size = 0;
  ::aidl::android::hardware::common::NativeHandle handle;

  bool operator==(const SharedBuffer&) const = default;
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_SHAREDBUFFER_H_
