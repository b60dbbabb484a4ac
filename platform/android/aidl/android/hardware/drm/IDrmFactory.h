// Copyright 2026 The ZiveraOS Authors
// Makes the plugins of one DRM scheme; the service a DRM HAL registers.

#ifndef AIDL_ANDROID_HARDWARE_DRM_IDRMFACTORY_H_
#define AIDL_ANDROID_HARDWARE_DRM_IDRMFACTORY_H_

#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <aidl/android/hardware/drm/CryptoSchemes.h>
#include <aidl/android/hardware/drm/ICryptoPlugin.h>
#include <aidl/android/hardware/drm/IDrmPlugin.h>
#include <aidl/android/hardware/drm/Uuid.h>

namespace aidl::android::hardware::drm {

class IDrmFactory : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.drm.IDrmFactory";

  // Each method reports failure through its ScopedAStatus and writes its result through the
  // trailing _aidl_return pointer; a created plugin comes back as a shared_ptr.
  virtual ::ndk::ScopedAStatus createDrmPlugin(
      const Uuid& in_uuid,
      const std::string& in_appPackageName,
      std::shared_ptr<IDrmPlugin>* _aidl_return) = 0;
  // Takes the same Uuid type as createDrmPlugin, plus raw initialization bytes.
  virtual ::ndk::ScopedAStatus createCryptoPlugin(
      const Uuid& in_uuid,
      const std::vector<uint8_t>& in_initData,
      std::shared_ptr<ICryptoPlugin>* _aidl_return) = 0;
  // The result lists Uuid values of the type the create methods take, alongside
  // SupportedContentType entries.
  virtual ::ndk::ScopedAStatus getSupportedCryptoSchemes(
      CryptoSchemes* _aidl_return) = 0;
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_IDRMFACTORY_H_
