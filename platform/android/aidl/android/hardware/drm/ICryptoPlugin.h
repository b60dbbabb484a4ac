// Copyright 2026 The ZiveraOS Authors
// Decrypts samples for a codec, with the keys of a DRM session.

#ifndef AIDL_ANDROID_HARDWARE_DRM_ICRYPTOPLUGIN_H_
#define AIDL_ANDROID_HARDWARE_DRM_ICRYPTOPLUGIN_H_

#include <android/binder_interface_utils.h>

#include <cstdint>
#include <string>
#include <vector>

#include <aidl/android/hardware/drm/DecryptArgs.h>
#include <aidl/android/hardware/drm/SharedBuffer.h>

namespace aidl::android::hardware::drm {

class ICryptoPlugin : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.drm.ICryptoPlugin";

  // The number of bytes written to the destination.
  virtual ::ndk::ScopedAStatus decrypt(const DecryptArgs& in_args,
                                       int32_t* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus notifyResolution(int32_t in_width,
                                                int32_t in_height) = 0;
  virtual ::ndk::ScopedAStatus requiresSecureDecoderComponent(
      const std::string& in_mime,
      bool* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setMediaDrmSession(
      const std::vector<uint8_t>& in_sessionId) = 0;
  virtual ::ndk::ScopedAStatus setSharedBufferBase(const SharedBuffer& in_base) = 0;
  virtual ::ndk::ScopedAStatus unsetSharedBufferBase(int32_t in_bufferId) = 0;
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_ICRYPTOPLUGIN_H_
