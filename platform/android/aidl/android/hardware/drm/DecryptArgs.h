// Copyright 2026 The ZiveraOS Authors
// One sample to decrypt: where it is, how it is encrypted, where it goes.

#ifndef AIDL_ANDROID_HARDWARE_DRM_DECRYPTARGS_H_
#define AIDL_ANDROID_HARDWARE_DRM_DECRYPTARGS_H_

#include <cstdint>
#include <vector>
#include <aidl/android/hardware/drm/DestinationBuffer.h>
#include <aidl/android/hardware/drm/Mode.h>
#include <aidl/android/hardware/drm/Pattern.h>
#include <aidl/android/hardware/drm/SharedBuffer.h>
#include <aidl/android/hardware/drm/SubSample.h>

namespace aidl::android::hardware::drm {

struct DecryptArgs {
  bool secure = false;
  std::vector<uint8_t> keyId;
  std::vector<uint8_t> iv;
  Mode mode = Mode::UNENCRYPTED;
  Pattern pattern;
  std::vector<SubSample> subSamples;
  SharedBuffer source;
  int64_t offset = 0;
  DestinationBuffer destination;

  bool operator==(const DecryptArgs&) const = default;
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_DECRYPTARGS_H_
