// Copyright 2026 The ZiveraOS Authors
// The local implementation side of IDrmPluginListener.

#ifndef AIDL_ANDROID_HARDWARE_DRM_BNDRMPLUGINLISTENER_H_
#define AIDL_ANDROID_HARDWARE_DRM_BNDRMPLUGINLISTENER_H_

#include <android/binder_interface_utils.h>

#include <aidl/android/hardware/drm/IDrmPluginListener.h>

namespace aidl::android::hardware::drm {

class BnDrmPluginListener : public ::ndk::BnCInterface<IDrmPluginListener> {};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_BNDRMPLUGINLISTENER_H_
