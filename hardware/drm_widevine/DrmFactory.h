// Copyright 2026 The ZiveraOS Authors

#ifndef HARDWARE_DRM_WIDEVINE_DRMFACTORY_H_
#define HARDWARE_DRM_WIDEVINE_DRMFACTORY_H_

#include <memory>
#include <string>
#include <vector>

#include <aidl/android/hardware/drm/BnDrmFactory.h>
#include <utils/StrongPointer.h>

#include "hardware/drm_widevine/CdmBridge.h"

namespace arc {

// The Widevine DRM factory: plugins for the Widevine scheme while the
// browser has a Widevine CDM.
class DrmFactory : public ::aidl::android::hardware::drm::BnDrmFactory {
 public:
  explicit DrmFactory(android::sp<CdmBridge> bridge);

  ::ndk::ScopedAStatus createDrmPlugin(
      const ::aidl::android::hardware::drm::Uuid& in_uuid,
      const std::string& in_appPackageName,
      std::shared_ptr<::aidl::android::hardware::drm::IDrmPlugin>* _aidl_return)
      override;
  ::ndk::ScopedAStatus createCryptoPlugin(
      const ::aidl::android::hardware::drm::Uuid& in_uuid,
      const std::vector<uint8_t>& in_initData,
      std::shared_ptr<::aidl::android::hardware::drm::ICryptoPlugin>*
          _aidl_return) override;
  ::ndk::ScopedAStatus getSupportedCryptoSchemes(
      ::aidl::android::hardware::drm::CryptoSchemes* _aidl_return) override;
  binder_status_t dump(int fd, const char** args, uint32_t numArgs) override;

 private:
  // OK, or why no plugin is made; |what| names the call in the log.
  ::ndk::ScopedAStatus checkScheme(const char* what,
                                   const ::aidl::android::hardware::drm::Uuid& uuid);

  const android::sp<CdmBridge> bridge_;
};

}  // namespace arc

#endif  // HARDWARE_DRM_WIDEVINE_DRMFACTORY_H_
