// Copyright 2026 The ZiveraOS Authors
// One application's DRM sessions, licenses and properties: the methods of
// IDrmPlugin that this system's plugins serve.

#ifndef AIDL_ANDROID_HARDWARE_DRM_IDRMPLUGIN_H_
#define AIDL_ANDROID_HARDWARE_DRM_IDRMPLUGIN_H_

#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <aidl/android/hardware/drm/IDrmPluginListener.h>
#include <aidl/android/hardware/drm/KeyRequest.h>
#include <aidl/android/hardware/drm/KeySetId.h>
#include <aidl/android/hardware/drm/KeyType.h>
#include <aidl/android/hardware/drm/KeyValue.h>
#include <aidl/android/hardware/drm/OpaqueData.h>
#include <aidl/android/hardware/drm/ProvideProvisionResponseResult.h>
#include <aidl/android/hardware/drm/ProvisionRequest.h>
#include <aidl/android/hardware/drm/SecureStop.h>
#include <aidl/android/hardware/drm/SecureStopId.h>
#include <aidl/android/hardware/drm/SecurityLevel.h>

namespace aidl::android::hardware::drm {

// Every method returns a ScopedAStatus for failure and, where it yields data, writes it through
// the trailing _aidl_return pointer.
class IDrmPlugin : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.drm.IDrmPlugin";

  // Session ids are byte vectors of the form openSession returns; the same form goes to
  // restoreKeys and to the IDrmPluginListener callbacks.
  virtual ::ndk::ScopedAStatus closeSession(
      const std::vector<uint8_t>& in_sessionId) = 0;
  // The plugin fills the KeyRequest's request bytes, requestType and defaultUrl; optional
  // parameters arrive as KeyValue name and value pairs.
  virtual ::ndk::ScopedAStatus getKeyRequest(
      const std::vector<uint8_t>& in_scope,
      const std::vector<uint8_t>& in_initData,
      const std::string& in_mimeType,
      KeyType in_keyType,
      const std::vector<KeyValue>& in_optionalParameters,
      KeyRequest* _aidl_return) = 0;
  // Properties are read and written by name; strings and byte arrays have separate setters, but
  // only a string getter is declared.
  virtual ::ndk::ScopedAStatus getPropertyString(const std::string& in_propertyName,
                                                 std::string* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getProvisionRequest(
      const std::string& in_certificateType,
      const std::string& in_certificateAuthority,
      ProvisionRequest* _aidl_return) = 0;
  // Single secure stops are addressed by SecureStopId in the get, release and remove calls; the
  // plural getters return lists, and releaseSecureStops takes an OpaqueData message instead of
  // ids.
  virtual ::ndk::ScopedAStatus getSecureStop(const SecureStopId& in_secureStopId,
                                             SecureStop* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getSecureStopIds(
      std::vector<SecureStopId>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getSecureStops(
      std::vector<SecureStop>* _aidl_return) = 0;
  // in_securityLevel selects the SecurityLevel of the new session, whose id comes back in
  // _aidl_return.
  virtual ::ndk::ScopedAStatus openSession(SecurityLevel in_securityLevel,
                                           std::vector<uint8_t>* _aidl_return) = 0;
  // The returned KeySetId names the stored keys; restoreKeys and removeOfflineLicense take that
  // same type.
  virtual ::ndk::ScopedAStatus provideKeyResponse(
      const std::vector<uint8_t>& in_scope,
      const std::vector<uint8_t>& in_response,
      KeySetId* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus provideProvisionResponse(
      const std::vector<uint8_t>& in_response,
      ProvideProvisionResponseResult* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus releaseAllSecureStops() = 0;
  virtual ::ndk::ScopedAStatus releaseSecureStop(
      const SecureStopId& in_secureStopId) = 0;
  virtual ::ndk::ScopedAStatus releaseSecureStops(const OpaqueData& in_ssRelease) = 0;
  virtual ::ndk::ScopedAStatus removeAllSecureStops() = 0;
  virtual ::ndk::ScopedAStatus removeOfflineLicense(const KeySetId& in_keySetId) = 0;
  virtual ::ndk::ScopedAStatus removeSecureStop(
      const SecureStopId& in_secureStopId) = 0;
  virtual ::ndk::ScopedAStatus restoreKeys(const std::vector<uint8_t>& in_sessionId,
                                           const KeySetId& in_keySetId) = 0;
  // The listener is passed by shared_ptr, so the plugin can share ownership of it; its callbacks
  // carry the session ids described above.
  virtual ::ndk::ScopedAStatus setListener(
      const std::shared_ptr<IDrmPluginListener>& in_listener) = 0;
  virtual ::ndk::ScopedAStatus setPropertyByteArray(
      const std::string& in_propertyName,
      const std::vector<uint8_t>& in_value) = 0;
  virtual ::ndk::ScopedAStatus setPropertyString(const std::string& in_propertyName,
                                                 const std::string& in_value) = 0;
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_IDRMPLUGIN_H_
