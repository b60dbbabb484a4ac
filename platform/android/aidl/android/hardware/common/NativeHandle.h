// Copyright 2026 The ZiveraOS Authors
// Descriptors and integers that travel together.

#ifndef AIDL_ANDROID_HARDWARE_COMMON_NATIVEHANDLE_H_
#define AIDL_ANDROID_HARDWARE_COMMON_NATIVEHANDLE_H_

#include <android/binder_auto_utils.h>
#include <cstdint>
#include <vector>

namespace aidl::android::hardware::common {

struct NativeHandle {
  std::vector<::ndk::ScopedFileDescriptor> fds;
  std::vector<int32_t> ints;
};

}  // namespace aidl::android::hardware::common

#endif  // AIDL_ANDROID_HARDWARE_COMMON_NATIVEHANDLE_H_
