// Copyright 2026 The ZiveraOS Authors
// drm-bridge-service: the Widevine DRM HAL of the Android container, served
// by the browser's CDM over the ARC bridge.

#define LOG_TAG "widevine-main"

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <log/log.h>

#include <cstring>
#include <iostream>
#include <string>

#include <aidl/android/hardware/drm/IDrmFactory.h>

#include "base/command_line.h"
#include "hardware/drm_widevine/CdmBridge.h"
#include "hardware/drm_widevine/DrmFactory.h"

namespace {

// Checks the command line, then starts the CdmBridge singleton and wraps it in a DrmFactory. The
// factory is registered with the service manager under the IDrmFactory descriptor plus
// "/widevine", and binder calls are then served with the thread pool capped at kBinderThreads. The
// --help and -h options print the usage and exit 0.
constexpr char kUsage[] =
    R"(Usage: drm-bridge-service

The container's Widevine DRM HAL at software security level (L3): registers
android.hardware.drm.IDrmFactory/widevine with the service manager and
forwards every license and decrypt operation to the browser's CDM, reached
through the bridge HAL (IArcBridgeService/default). Exits 1 if the service
cannot be registered.
)";

constexpr uint32_t kBinderThreads = 8;

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      std::cout << kUsage;
      return 0;
    }
    std::cerr << "drm-bridge-service: unknown argument " << argv[i] << "\n"
              << kUsage;
    // Any other argument prints the usage and exits 64. The loop returns on the first argument, so
    // later arguments are never examined.
    return 64;
  }
  base::CommandLine::Init(0, nullptr);

  ABinderProcess_setThreadPoolMaxThreadCount(kBinderThreads);
  android::sp<arc::CdmBridge> bridge = arc::CdmBridge::getInstance();
  bridge->start();

  auto factory = ndk::SharedRefBase::make<arc::DrmFactory>(bridge);
  const std::string name =
      std::string(aidl::android::hardware::drm::IDrmFactory::descriptor) +
      "/widevine";
  const binder_status_t status =
      AServiceManager_addService(factory->asBinder().get(), name.c_str());
  if (status != STATUS_OK) {
    ALOGE("failed to register %s: %d", name.c_str(), status);
    return 1;
  }
  ALOGI("registered %s", name.c_str());
  ABinderProcess_joinThreadPool();
  // joinThreadPool normally never returns, so reaching this line counts as failure.
  return 1;
}
