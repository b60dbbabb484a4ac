// Copyright 2026 The ZiveraOS Authors

#define LOG_TAG "widevine-DrmFactory"

#include "hardware/drm_widevine/DrmFactory.h"

#include <log/log.h>
#include <stdio.h>

#include <utility>

#include "hardware/drm_widevine/CdmMapping.h"
#include "hardware/drm_widevine/CryptoPlugin.h"
#include "hardware/drm_widevine/DrmPlugin.h"

namespace arc {

using ::aidl::android::hardware::drm::CryptoSchemes;
using ::aidl::android::hardware::drm::ICryptoPlugin;
using ::aidl::android::hardware::drm::IDrmPlugin;
using ::aidl::android::hardware::drm::SecurityLevel;
using ::aidl::android::hardware::drm::SupportedContentType;
using ::aidl::android::hardware::drm::Uuid;

// The factory keeps one bridge and hands it to both kinds of plugin it makes, so a CryptoPlugin
// sees sessions opened through any of its DrmPlugins.
DrmFactory::DrmFactory(android::sp<CdmBridge> bridge)
    : bridge_(std::move(bridge)) {}

::ndk::ScopedAStatus DrmFactory::checkScheme(const char* what,
                                             const Uuid& uuid) {
  // The UUID is checked before CDM availability, so a wrong UUID reports BAD_VALUE even when no
  // CDM exists.
  if (uuid.uuid != WidevineUuid()) {
    ALOGW("%s: not the Widevine UUID", what);
    return ToAStatus(Status::BAD_VALUE, "not the Widevine UUID");
  }
  if (bridge_->noWidevine()) {
    ALOGE("%s: Chrome reports no Widevine CDM available", what);
    return ToAStatus(Status::ERROR_DRM_CANNOT_HANDLE,
                     "no Widevine CDM on the Chrome side");
  }
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus DrmFactory::createDrmPlugin(
    const Uuid& in_uuid,
    const std::string& /* in_appPackageName */,
    std::shared_ptr<IDrmPlugin>* _aidl_return) {
  ::ndk::ScopedAStatus status = checkScheme("createDrmPlugin", in_uuid);
  // On failure the output pointer is left as it was, and the caller gets checkScheme's status.
  if (status.isOk())
    *_aidl_return = ::ndk::SharedRefBase::make<DrmPlugin>(bridge_);
  return status;
}

::ndk::ScopedAStatus DrmFactory::createCryptoPlugin(
    const Uuid& in_uuid,
    const std::vector<uint8_t>& in_initData,
    std::shared_ptr<ICryptoPlugin>* _aidl_return) {
  ::ndk::ScopedAStatus status = checkScheme("createCryptoPlugin", in_uuid);
  if (status.isOk())
    *_aidl_return = ::ndk::SharedRefBase::make<CryptoPlugin>(bridge_, in_initData);
  return status;
}

::ndk::ScopedAStatus DrmFactory::getSupportedCryptoSchemes(
    CryptoSchemes* _aidl_return) {
  CryptoSchemes schemes;
  schemes.uuids.push_back(Uuid{WidevineUuid()});
  // Both container MIME types and the bare "cenc" and "webm" init-data names are offered, each
  // only at software-secure crypto as both the minimum and the maximum level.
  for (const char* mime :
       {"video/mp4", "audio/mp4", "video/webm", "audio/webm", "cenc", "webm"}) {
    schemes.mimeTypes.push_back(SupportedContentType{
        mime, SecurityLevel::SW_SECURE_CRYPTO, SecurityLevel::SW_SECURE_CRYPTO});
  }
  *_aidl_return = std::move(schemes);
  return ::ndk::ScopedAStatus::ok();
}

binder_status_t DrmFactory::dump(int fd,
                                 const char** /* args */,
                                 uint32_t /* numArgs */) {
  // A negative descriptor is refused before anything is written.
  if (fd < 0)
    return STATUS_BAD_VALUE;
  // These three lines are the exact text the tests compare against.
  dprintf(fd, "osmer Widevine (L3, via Chrome's library CDM)\n");
  dprintf(fd, "  ARC CdmHost connected: %s\n",
          bridge_->hostConnected() ? "yes" : "no");
  dprintf(fd, "  open sessions: %zu\n", bridge_->openSessionCount());
  return STATUS_OK;
}

}  // namespace arc
