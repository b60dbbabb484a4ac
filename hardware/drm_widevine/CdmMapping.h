// Copyright 2026 The ZiveraOS Authors
// How the browser's CDM answers read as android.hardware.drm values.

#ifndef HARDWARE_DRM_WIDEVINE_CDMMAPPING_H_
#define HARDWARE_DRM_WIDEVINE_CDMMAPPING_H_

#include <android/binder_auto_utils.h>

#include <cstdint>
#include <vector>

#include <aidl/android/hardware/drm/KeyRequestType.h>
#include <aidl/android/hardware/drm/KeyStatusType.h>
#include <aidl/android/hardware/drm/Status.h>
#include <aidl/android/hardware/drm/Uuid.h>

#include "arc/mojom/cdm.mojom.h"

namespace arc {

using ::aidl::android::hardware::drm::Status;

// The published Widevine system id, edef8ba9-79d6-4ace-a3c8-27dcd51d21ed.
const std::vector<uint8_t>& WidevineUuid();

// A CreateCdm result, or any other CDM call's result, as a DRM status.
Status StatusFromCdmResult(int32_t result);
inline Status StatusFromCdmResult(mojom::CdmResult result) {
  return StatusFromCdmResult(static_cast<int32_t>(result));
}

::aidl::android::hardware::drm::KeyStatusType KeyStatusFromCdm(
    mojom::CdmKeyStatus status);
::aidl::android::hardware::drm::KeyRequestType RequestTypeFromCdm(
    mojom::CdmMessageType type);

// OK, or the status as a service-specific error carrying |message|.
::ndk::ScopedAStatus ToAStatus(Status status, const char* message);

}  // namespace arc

#endif  // HARDWARE_DRM_WIDEVINE_CDMMAPPING_H_
