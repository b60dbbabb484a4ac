// Copyright 2026 The ZiveraOS Authors
// The local implementation side of IDrmFactory.

#ifndef AIDL_ANDROID_HARDWARE_DRM_BNDRMFACTORY_H_
#define AIDL_ANDROID_HARDWARE_DRM_BNDRMFACTORY_H_

#include <android/binder_interface_utils.h>

#include <aidl/android/hardware/drm/IDrmFactory.h>

namespace aidl::android::hardware::drm {

class BnDrmFactory : public ::ndk::BnCInterface<IDrmFactory> {};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_BNDRMFACTORY_H_
