// Copyright 2026 The ZiveraOS Authors
// The local implementation side of IDrmPlugin.

#ifndef AIDL_ANDROID_HARDWARE_DRM_BNDRMPLUGIN_H_
#define AIDL_ANDROID_HARDWARE_DRM_BNDRMPLUGIN_H_

#include <android/binder_interface_utils.h>

#include <aidl/android/hardware/drm/IDrmPlugin.h>

namespace aidl::android::hardware::drm {

class BnDrmPlugin : public ::ndk::BnCInterface<IDrmPlugin> {};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_BNDRMPLUGIN_H_
