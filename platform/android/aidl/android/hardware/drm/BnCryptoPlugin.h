// Copyright 2026 The ZiveraOS Authors
// The local implementation side of ICryptoPlugin.

#ifndef AIDL_ANDROID_HARDWARE_DRM_BNCRYPTOPLUGIN_H_
#define AIDL_ANDROID_HARDWARE_DRM_BNCRYPTOPLUGIN_H_

#include <android/binder_interface_utils.h>

#include <aidl/android/hardware/drm/ICryptoPlugin.h>

namespace aidl::android::hardware::drm {

class BnCryptoPlugin : public ::ndk::BnCInterface<ICryptoPlugin> {};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_BNCRYPTOPLUGIN_H_
