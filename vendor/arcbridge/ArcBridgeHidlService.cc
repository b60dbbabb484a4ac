// Copyright 2026 The ZiveraOS Authors

#include "vendor/arcbridge/ArcBridgeHidlService.h"

#include <utility>

#include <hwbinder/IPCThreadState.h>

#include "base/logging.h"

namespace vendor::hostlink::bridge::V1_0::implementation {

// |instance| is shared with whoever else holds it. Every call below goes through it, and it is
// never null-checked here.
ArcBridgeService::ArcBridgeService(android::sp<arc::ArcBridgeInstance> instance)
    : instance_(std::move(instance)) {}

android::hardware::Return<void> ArcBridgeService::getMojoBootstrapChannel(
    uint32_t version,
    getMojoBootstrapChannel_cb _hidl_cb) {
  // The calling process's PID, read while this binder call is being served; the instance tags that
  // process's forwarder with it.
  const int pid = android::hardware::IPCThreadState::self()->getCallingPid();
  MojoBootstrapChannel channel;
  if (!instance_->createMojoBootstrapChannel(version, pid, &channel))
    LOG(ERROR) << "Failed to create Mojo bootstrap channel for PID " << pid;
  // This is called on failure too. In that case |channel| is still as default-constructed, because
  // createMojoBootstrapChannel writes |out| only on success.
  _hidl_cb(channel);
  return android::hardware::Void();
}

}  // namespace vendor::hostlink::bridge::V1_0::implementation
