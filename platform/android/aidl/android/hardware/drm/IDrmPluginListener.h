// Copyright 2026 The ZiveraOS Authors
// What a DRM plugin tells the framework about its sessions (one-way calls).

#ifndef AIDL_ANDROID_HARDWARE_DRM_IDRMPLUGINLISTENER_H_
#define AIDL_ANDROID_HARDWARE_DRM_IDRMPLUGINLISTENER_H_

#include <android/binder_interface_utils.h>

#include <cstdint>
#include <vector>

#include <aidl/android/hardware/drm/EventType.h>
#include <aidl/android/hardware/drm/KeyStatus.h>

namespace aidl::android::hardware::drm {

// Each callback names the affected session by a byte-vector session id of the form
// IDrmPlugin::openSession returns.
class IDrmPluginListener : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor =
      "android.hardware.drm.IDrmPluginListener";

  // The meaning of in_data depends on in_eventType; this interface does not interpret the bytes.
  virtual ::ndk::ScopedAStatus onEvent(EventType in_eventType,
                                       const std::vector<uint8_t>& in_sessionId,
                                       const std::vector<uint8_t>& in_data) = 0;
  virtual ::ndk::ScopedAStatus onExpirationUpdate(
      const std::vector<uint8_t>& in_sessionId,
      int64_t in_expiryTimeInMS) = 0;
  // Each KeyStatus pairs a key id with its KeyStatusType, which defaults to USABLE when unset.
  virtual ::ndk::ScopedAStatus onKeysChange(
      const std::vector<uint8_t>& in_sessionId,
      const std::vector<KeyStatus>& in_keyStatusList,
      bool in_hasNewUsableKey) = 0;
  virtual ::ndk::ScopedAStatus onSessionLostState(
      const std::vector<uint8_t>& in_sessionId) = 0;
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_IDRMPLUGINLISTENER_H_
