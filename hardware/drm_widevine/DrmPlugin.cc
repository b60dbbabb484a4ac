// Copyright 2026 The ZiveraOS Authors

#define LOG_TAG "widevine-DrmPlugin"

#include "hardware/drm_widevine/DrmPlugin.h"

#include <log/log.h>

#include <map>
#include <utility>

#include "hardware/drm_widevine/CdmMapping.h"

namespace arc {

using ::aidl::android::hardware::drm::IDrmPluginListener;
using ::aidl::android::hardware::drm::KeyRequest;
using ::aidl::android::hardware::drm::KeyRequestType;
using ::aidl::android::hardware::drm::KeySetId;
using ::aidl::android::hardware::drm::KeyType;
using ::aidl::android::hardware::drm::KeyValue;
using ::aidl::android::hardware::drm::OpaqueData;
using ::aidl::android::hardware::drm::ProvideProvisionResponseResult;
using ::aidl::android::hardware::drm::ProvisionRequest;
using ::aidl::android::hardware::drm::SecureStop;
using ::aidl::android::hardware::drm::SecureStopId;
using ::aidl::android::hardware::drm::SecurityLevel;

namespace {

// Messages shared by several calls that refuse.
constexpr char kUnsupportedProperty[] = "unsupported property";
constexpr char kNoSecureStops[] = "secure stops are not supported";
constexpr char kEmptyKeySetId[] = "empty keySetId";
constexpr char kProvisioningByChrome[] = "provisioning is handled by Chrome";

// Key-set ids and CDM session ids are the same bytes, viewed as a vector or as a string.
std::string AsString(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The CDM's name for the init data format of a MIME type.
std::string InitDataType(const std::string& mime_type) {
  if (mime_type == "video/mp4" || mime_type == "audio/mp4" ||
      mime_type == "cenc") {
    return "cenc";
  }
  if (mime_type == "video/webm" || mime_type == "audio/webm" ||
      mime_type == "webm") {
    return "webm";
  }
  return mime_type;
}

::ndk::ScopedAStatus Failed(Status status, const char* call) {
  return ToAStatus(status, (std::string("CDM ") + call + " failed").c_str());
}

}  // namespace

// One listener slot per plugin is handed to every session it opens. A listener set later through
// setListener fills that same slot.
DrmPlugin::DrmPlugin(android::sp<CdmBridge> bridge)
    : bridge_(std::move(bridge)), listener_(std::make_shared<ListenerSlot>()) {}

::ndk::ScopedAStatus DrmPlugin::openSession(SecurityLevel in_securityLevel,
                                            std::vector<uint8_t>* _aidl_return) {
  // Only the three hardware levels are refused; software and other levels open a session.
  if (in_securityLevel == SecurityLevel::HW_SECURE_CRYPTO ||
      in_securityLevel == SecurityLevel::HW_SECURE_DECODE ||
      in_securityLevel == SecurityLevel::HW_SECURE_ALL) {
    ALOGW("openSession: refusing hardware security level %d",
          static_cast<int>(in_securityLevel));
    return ToAStatus(Status::ERROR_DRM_CANNOT_HANDLE,
                     "osmer Widevine is L3 (software) only");
  }
  *_aidl_return = bridge_->openSession(listener_);
  ALOGI("openSession: %zu open", bridge_->openSessionCount());
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus DrmPlugin::closeSession(
    const std::vector<uint8_t>& in_sessionId) {
  if (!bridge_->closeSession(in_sessionId))
    return ToAStatus(Status::ERROR_DRM_SESSION_NOT_OPENED, "unknown session");
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus DrmPlugin::getKeyRequest(
    const std::vector<uint8_t>& in_scope,
    const std::vector<uint8_t>& in_initData,
    const std::string& in_mimeType,
    KeyType in_keyType,
    const std::vector<KeyValue>& /* in_optionalParameters */,
    KeyRequest* _aidl_return) {
  // Without a host connection the call is refused before any session lookup.
  if (!bridge_->hostConnected()) {
    ALOGW("getKeyRequest: ARC bridge not connected yet");
    return ToAStatus(Status::ERROR_DRM_RESOURCE_BUSY,
                     "ARC CDM bridge not connected");
  }
  // For a release request the scope is a key-set id, not a session id.
  if (in_keyType == KeyType::RELEASE)
    return releaseRequest(in_scope, _aidl_return);

  // cdmSessionOf returns no value for a session that is not open, and an empty string for one that
  // is open but not yet bound.
  std::optional<std::string> bound = bridge_->cdmSessionOf(in_scope);
  if (!bound)
    return ToAStatus(Status::ERROR_DRM_SESSION_NOT_OPENED, "unknown session");
  // If the bound CDM session already has a message waiting, that message becomes the request and
  // no new CDM session is made. Otherwise the code logs a warning, and a new CDM session replaces
  // the binding.
  if (!bound->empty()) {
    if (std::optional<CdmMessage> message = bridge_->takeMessage(*bound)) {
      _aidl_return->request = std::move(message->bytes);
      _aidl_return->requestType = RequestTypeFromCdm(message->type);
      _aidl_return->defaultUrl.clear();
      return ::ndk::ScopedAStatus::ok();
    }
    ALOGW("getKeyRequest: session already bound to CDM session '%s' with no "
          "pending message; creating a new CDM session",
          bound->c_str());
  }
  std::string cdm_session_id;
  // OFFLINE keys get a persistent-license session; every other key type gets a temporary one.
  const Status status = bridge_->createSession(
      in_keyType == KeyType::OFFLINE ? mojom::CdmSessionType::kPersistentLicense
                                     : mojom::CdmSessionType::kTemporary,
      InitDataType(in_mimeType), in_initData, &cdm_session_id);
  if (status != Status::OK)
    return Failed(status, "CreateSessionAndGenerateRequest");
  // Binding fails if the session was closed while the CDM session was being created.
  if (!bridge_->bindSession(in_scope, cdm_session_id))
    return ToAStatus(Status::ERROR_DRM_SESSION_NOT_OPENED, "session closed");
  // Waits for the license message the CDM sends for the new session.
  return awaitRequest(cdm_session_id, /*release=*/false, _aidl_return);
}

::ndk::ScopedAStatus DrmPlugin::releaseRequest(
    const std::vector<uint8_t>& key_set_id,
    KeyRequest* request) {
  if (key_set_id.empty())
    return ToAStatus(Status::BAD_VALUE, kEmptyKeySetId);
  // The key-set id is the id of the CDM session that stored the license:
  // load it back, then ask the CDM for its release message.
  ::ndk::ScopedAStatus status = loadAndRemove(key_set_id);
  if (!status.isOk())
    return status;
  // The same key-set bytes name the session that was loaded and removed, whose release message is
  // now awaited.
  return awaitRequest(AsString(key_set_id), /*release=*/true, request);
}

::ndk::ScopedAStatus DrmPlugin::loadAndRemove(
    const std::vector<uint8_t>& key_set_id) {
  // The load must succeed before removal. removeOfflineLicense also comes here and discards the
  // release message that removal causes.
  const std::string cdm_session_id = AsString(key_set_id);
  Status status = bridge_->loadSession(
      mojom::CdmSessionType::kPersistentLicense, cdm_session_id);
  if (status != Status::OK)
    return Failed(status, "LoadSession");
  status = bridge_->removeSession(cdm_session_id);
  if (status != Status::OK)
    return Failed(status, "RemoveSession");
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus DrmPlugin::awaitRequest(const std::string& cdm_session_id,
                                             bool release,
                                             KeyRequest* request) {
  // The wait is bounded by kLicenseMessageWait; no message within it means timing out.
  std::optional<CdmMessage> message =
      bridge_->waitForMessage(cdm_session_id, CdmBridge::kLicenseMessageWait);
  if (!message) {
    ALOGE("getKeyRequest: no license message for CDM session '%s'",
          cdm_session_id.c_str());
    return ToAStatus(Status::ERROR_DRM_UNKNOWN,
                     "timed out waiting for the CDM license request");
  }
  request->request = std::move(message->bytes);
  // A release always reports type RELEASE, whatever type the CDM gave its message.
  request->requestType =
      release ? KeyRequestType::RELEASE : RequestTypeFromCdm(message->type);
  request->defaultUrl.clear();
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus DrmPlugin::provideKeyResponse(
    const std::vector<uint8_t>& in_scope,
    const std::vector<uint8_t>& in_response,
    KeySetId* _aidl_return) {
  // There are three cases. A bound session updates its CDM session. An open but unbound session is
  // an invalid state. A scope that is no open session is taken as a key-set id being released. The
  // returned key-set id is the CDM session id; a session bound to "abc" returns the bytes "abc",
  // which restoreKeys and release requests later take back.
  if (in_response.empty())
    return ToAStatus(Status::BAD_VALUE, "empty key response");
  std::optional<std::string> bound = bridge_->cdmSessionOf(in_scope);
  if (bound && bound->empty()) {
    return ToAStatus(Status::ERROR_DRM_INVALID_STATE,
                     "no CDM session; getKeyRequest first");
  }
  // Not a session: the scope is the key-set id of a license being released.
  const std::string cdm_session_id = bound ? *bound : AsString(in_scope);
  const Status status = bridge_->updateSession(cdm_session_id, in_response);
  if (status != Status::OK)
    return Failed(status, "UpdateSession");
  _aidl_return->keySetId =
      bound ? std::vector<uint8_t>(bound->begin(), bound->end()) : in_scope;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus DrmPlugin::restoreKeys(
    const std::vector<uint8_t>& in_sessionId,
    const KeySetId& in_keySetId) {
  // The session must be open, bound or not. The stored license is loaded by key-set id and then
  // bound to the session; bindSession's result is not checked.
  if (in_keySetId.keySetId.empty())
    return ToAStatus(Status::BAD_VALUE, kEmptyKeySetId);
  if (!bridge_->cdmSessionOf(in_sessionId))
    return ToAStatus(Status::ERROR_DRM_SESSION_NOT_OPENED, "unknown session");
  const std::string cdm_session_id = AsString(in_keySetId.keySetId);
  const Status status = bridge_->loadSession(
      mojom::CdmSessionType::kPersistentLicense, cdm_session_id);
  if (status != Status::OK)
    return Failed(status, "LoadSession");
  bridge_->bindSession(in_sessionId, cdm_session_id);
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus DrmPlugin::removeOfflineLicense(const KeySetId& in_keySetId) {
  if (in_keySetId.keySetId.empty())
    return ToAStatus(Status::BAD_VALUE, kEmptyKeySetId);
  return loadAndRemove(in_keySetId.keySetId);
}

::ndk::ScopedAStatus DrmPlugin::getPropertyString(const std::string& in_propertyName,
                                                  std::string* _aidl_return) {
  // Fixed answers. Only numberOfOpenSessions is computed when asked, from the bridge.
  static const std::map<std::string, std::string> kProperties = {
      {"vendor", "Google"},
      {"version", "1.0"},
      {"description", "Widevine CDM"},
      {"algorithms", ""},
      {"securityLevel", "L3"},
      {"systemId", "4464"},
      {"hdcpLevel", "HDCP_NONE"},
      {"maxHdcpLevel", "HDCP_NONE"},
      {"usageReportingSupport", "false"},
      {"oemCryptoApiVersion", "0"},
      {"maxNumberOfSessions", "16"},
  };
  if (in_propertyName == "numberOfOpenSessions") {
    *_aidl_return = std::to_string(bridge_->openSessionCount());
    return ::ndk::ScopedAStatus::ok();
  }
  auto it = kProperties.find(in_propertyName);
  if (it == kProperties.end())
    return ToAStatus(Status::BAD_VALUE, kUnsupportedProperty);
  *_aidl_return = it->second;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus DrmPlugin::setPropertyString(const std::string& in_propertyName,
                                                  const std::string& /* in_value */) {
  // These three properties are accepted and their value is ignored; any other name is refused.
  if (in_propertyName == "appId" || in_propertyName == "privacyMode" ||
      in_propertyName == "sessionSharing") {
    return ::ndk::ScopedAStatus::ok();
  }
  return ToAStatus(Status::BAD_VALUE, kUnsupportedProperty);
}

::ndk::ScopedAStatus DrmPlugin::setPropertyByteArray(
    const std::string& in_propertyName,
    const std::vector<uint8_t>& in_value) {
  // Only the service certificate is forwarded, to the CDM as its server certificate.
  if (in_propertyName != "serviceCertificate")
    return ToAStatus(Status::BAD_VALUE, kUnsupportedProperty);
  const Status status = bridge_->setServerCertificate(in_value);
  if (status != Status::OK)
    return Failed(status, "SetServerCertificate");
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus DrmPlugin::setListener(
    const std::shared_ptr<IDrmPluginListener>& in_listener) {
  listener_->set(in_listener);
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus DrmPlugin::getProvisionRequest(
    const std::string& /* in_certificateType */,
    const std::string& /* in_certificateAuthority */,
    ProvisionRequest* /* _aidl_return */) {
  // Provisioning calls are always refused, with the same status as provideProvisionResponse.
  ALOGE("getProvisionRequest: unexpected \u2014 Chrome's CDM owns provisioning");
  return ToAStatus(Status::ERROR_DRM_CANNOT_HANDLE, kProvisioningByChrome);
}

::ndk::ScopedAStatus DrmPlugin::provideProvisionResponse(
    const std::vector<uint8_t>& /* in_response */,
    ProvideProvisionResponseResult* /* _aidl_return */) {
  return ToAStatus(Status::ERROR_DRM_CANNOT_HANDLE, kProvisioningByChrome);
}

::ndk::ScopedAStatus DrmPlugin::getSecureStop(const SecureStopId&, SecureStop*) {
  // Every secure-stop call returns BAD_VALUE with the same message.
  return ToAStatus(Status::BAD_VALUE, kNoSecureStops);
}

::ndk::ScopedAStatus DrmPlugin::getSecureStopIds(std::vector<SecureStopId>*) {
  return ToAStatus(Status::BAD_VALUE, kNoSecureStops);
}

::ndk::ScopedAStatus DrmPlugin::getSecureStops(std::vector<SecureStop>*) {
  return ToAStatus(Status::BAD_VALUE, kNoSecureStops);
}

::ndk::ScopedAStatus DrmPlugin::releaseAllSecureStops() {
  return ToAStatus(Status::BAD_VALUE, kNoSecureStops);
}

::ndk::ScopedAStatus DrmPlugin::releaseSecureStop(const SecureStopId&) {
  return ToAStatus(Status::BAD_VALUE, kNoSecureStops);
}

::ndk::ScopedAStatus DrmPlugin::releaseSecureStops(const OpaqueData&) {
  return ToAStatus(Status::BAD_VALUE, kNoSecureStops);
}

::ndk::ScopedAStatus DrmPlugin::removeAllSecureStops() {
  return ToAStatus(Status::BAD_VALUE, kNoSecureStops);
}

::ndk::ScopedAStatus DrmPlugin::removeSecureStop(const SecureStopId&) {
  return ToAStatus(Status::BAD_VALUE, kNoSecureStops);
}

}  // namespace arc
