// Copyright 2026 The ZiveraOS Authors

#ifndef HARDWARE_DRM_WIDEVINE_DRMPLUGIN_H_
#define HARDWARE_DRM_WIDEVINE_DRMPLUGIN_H_

#include <memory>
#include <string>
#include <vector>

#include <aidl/android/hardware/drm/BnDrmPlugin.h>
#include <utils/StrongPointer.h>

#include "hardware/drm_widevine/CdmBridge.h"

namespace arc {

// One application's Widevine sessions and licenses, served by the browser's
// CDM through the bridge.
class DrmPlugin : public ::aidl::android::hardware::drm::BnDrmPlugin {
 public:
  // Declares the IDrmPlugin service that one application gets. It opens software-level sessions,
  // turns key requests and license responses into calls on the shared CdmBridge, and passes
  // session events to whatever listener setListener installed. The private helpers divide the
  // license-message work: awaitRequest waits for a CDM session's next message and hands it out,
  // while releaseRequest and loadAndRemove serve a release request for a stored license named by
  // its key set id. The bridge is given at construction and kept for the plugin's whole life, and
  // the listener lives in a slot held by pointer.
  explicit DrmPlugin(android::sp<CdmBridge> bridge);

  ::ndk::ScopedAStatus closeSession(
      const std::vector<uint8_t>& in_sessionId) override;
  ::ndk::ScopedAStatus getKeyRequest(
      const std::vector<uint8_t>& in_scope,
      const std::vector<uint8_t>& in_initData,
      const std::string& in_mimeType,
      ::aidl::android::hardware::drm::KeyType in_keyType,
      const std::vector<::aidl::android::hardware::drm::KeyValue>&
          in_optionalParameters,
      ::aidl::android::hardware::drm::KeyRequest* _aidl_return) override;
  ::ndk::ScopedAStatus getPropertyString(const std::string& in_propertyName,
                                         std::string* _aidl_return) override;
  ::ndk::ScopedAStatus getProvisionRequest(
      const std::string& in_certificateType,
      const std::string& in_certificateAuthority,
      ::aidl::android::hardware::drm::ProvisionRequest* _aidl_return) override;
  ::ndk::ScopedAStatus getSecureStop(
      const ::aidl::android::hardware::drm::SecureStopId& in_secureStopId,
      ::aidl::android::hardware::drm::SecureStop* _aidl_return) override;
  ::ndk::ScopedAStatus getSecureStopIds(
      std::vector<::aidl::android::hardware::drm::SecureStopId>* _aidl_return)
      override;
  ::ndk::ScopedAStatus getSecureStops(
      std::vector<::aidl::android::hardware::drm::SecureStop>* _aidl_return)
      override;
  ::ndk::ScopedAStatus openSession(
      ::aidl::android::hardware::drm::SecurityLevel in_securityLevel,
      std::vector<uint8_t>* _aidl_return) override;
  ::ndk::ScopedAStatus provideKeyResponse(
      const std::vector<uint8_t>& in_scope,
      const std::vector<uint8_t>& in_response,
      ::aidl::android::hardware::drm::KeySetId* _aidl_return) override;
  ::ndk::ScopedAStatus provideProvisionResponse(
      const std::vector<uint8_t>& in_response,
      ::aidl::android::hardware::drm::ProvideProvisionResponseResult*
          _aidl_return) override;
  ::ndk::ScopedAStatus releaseAllSecureStops() override;
  ::ndk::ScopedAStatus releaseSecureStop(
      const ::aidl::android::hardware::drm::SecureStopId& in_secureStopId)
      override;
  ::ndk::ScopedAStatus releaseSecureStops(
      const ::aidl::android::hardware::drm::OpaqueData& in_ssRelease) override;
  ::ndk::ScopedAStatus removeAllSecureStops() override;
  ::ndk::ScopedAStatus removeOfflineLicense(
      const ::aidl::android::hardware::drm::KeySetId& in_keySetId) override;
  ::ndk::ScopedAStatus removeSecureStop(
      const ::aidl::android::hardware::drm::SecureStopId& in_secureStopId)
      override;
  ::ndk::ScopedAStatus restoreKeys(
      const std::vector<uint8_t>& in_sessionId,
      const ::aidl::android::hardware::drm::KeySetId& in_keySetId) override;
  ::ndk::ScopedAStatus setListener(
      const std::shared_ptr<::aidl::android::hardware::drm::IDrmPluginListener>&
          in_listener) override;
  ::ndk::ScopedAStatus setPropertyByteArray(
      const std::string& in_propertyName,
      const std::vector<uint8_t>& in_value) override;
  ::ndk::ScopedAStatus setPropertyString(const std::string& in_propertyName,
                                         const std::string& in_value) override;

 private:
  // The license release request for the stored license |key_set_id|.
  ::ndk::ScopedAStatus releaseRequest(
      const std::vector<uint8_t>& key_set_id,
      ::aidl::android::hardware::drm::KeyRequest* request);
  // Loads the stored license |key_set_id| and asks the CDM to release it;
  // the CDM answers with a license release message.
  ::ndk::ScopedAStatus loadAndRemove(const std::vector<uint8_t>& key_set_id);
  // Hands out the CDM session's next license message, waiting for it.
  ::ndk::ScopedAStatus awaitRequest(
      const std::string& cdm_session_id,
      bool release,
      ::aidl::android::hardware::drm::KeyRequest* request);

  // Reference-counted through android::sp, so one bridge can back many plugins and the factory at
  // once. Because the member is const, a plugin can never switch to another bridge after
  // construction.
  const android::sp<CdmBridge> bridge_;
  // The pointer itself is const, so setListener can change only what the slot holds, never which
  // slot the plugin uses. Because it is a shared_ptr, other holders can share the same slot and it
  // can outlive the plugin.
  const std::shared_ptr<ListenerSlot> listener_;
};

}  // namespace arc

#endif  // HARDWARE_DRM_WIDEVINE_DRMPLUGIN_H_
