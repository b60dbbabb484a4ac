// Copyright 2026 The ZiveraOS Authors

#include "hardware/drm_widevine/CdmMapping.h"

#include <array>

namespace arc {

using ::aidl::android::hardware::drm::KeyRequestType;
using ::aidl::android::hardware::drm::KeyStatusType;

const std::vector<uint8_t>& WidevineUuid() {
  static const std::vector<uint8_t> uuid = {
      0xed, 0xef, 0x8b, 0xa9, 0x79, 0xd6, 0x4a, 0xce,
      0xa3, 0xc8, 0x27, 0xdc, 0xd5, 0x1d, 0x21, 0xed};
  return uuid;
}

// The CDM's numeric result picks the entry by position, so the table's order must follow the
// result numbering: for example, 4 becomes ERROR_DRM_RESOURCE_BUSY, while -1 or any value of 8 and
// up becomes ERROR_DRM_UNKNOWN.
Status StatusFromCdmResult(int32_t result) {
  static constexpr std::array<Status, 8> kStatuses = {
      Status::OK,
      Status::ERROR_DRM_CANNOT_HANDLE,
      Status::ERROR_DRM_INVALID_STATE,
      Status::BAD_VALUE,
      Status::ERROR_DRM_RESOURCE_BUSY,
      Status::ERROR_DRM_NOT_PROVISIONED,
      Status::ERROR_DRM_SESSION_NOT_OPENED,
      Status::ERROR_DRM_DECRYPT,
  };
  if (result < 0 || result >= static_cast<int32_t>(kStatuses.size()))
    return Status::ERROR_DRM_UNKNOWN;
  return kStatuses[result];
}

KeyStatusType KeyStatusFromCdm(mojom::CdmKeyStatus status) {
  static constexpr std::array<KeyStatusType, 6> kTypes = {
      KeyStatusType::USABLE,             // usable
      KeyStatusType::EXPIRED,            // expired
      KeyStatusType::OUTPUT_NOT_ALLOWED,  // output restricted
      KeyStatusType::OUTPUT_NOT_ALLOWED,  // output downscaled
      KeyStatusType::STATUS_PENDING,     // pending
      KeyStatusType::EXPIRED,            // released
  };
  // The key status's numeric value indexes the table; a value outside its six entries reads as
  // INTERNAL_ERROR rather than reaching past the array.
  const auto index = static_cast<int32_t>(status);
  if (index < 0 || index >= static_cast<int32_t>(kTypes.size()))
    return KeyStatusType::INTERNAL_ERROR;
  return kTypes[index];
}

KeyRequestType RequestTypeFromCdm(mojom::CdmMessageType type) {
  switch (type) {
    case mojom::CdmMessageType::kLicenseRenewal:
      return KeyRequestType::RENEWAL;
    case mojom::CdmMessageType::kLicenseRelease:
      return KeyRequestType::RELEASE;
    // Every other message type, the license request included, is reported to Android as an initial
    // request.
    default:
      return KeyRequestType::INITIAL;
  }
}

::ndk::ScopedAStatus ToAStatus(Status status, const char* message) {
  if (status == Status::OK)
    return ::ndk::ScopedAStatus::ok();
  // The numeric Status becomes the service-specific error code, and |message| travels with it to
  // the caller.
  return ::ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(
      static_cast<int32_t>(status), message);
}

}  // namespace arc
