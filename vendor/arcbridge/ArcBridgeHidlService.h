// Copyright 2026 The ZiveraOS Authors

#ifndef VENDOR_ARCBRIDGE_ARCBRIDGEHIDLSERVICE_H_
#define VENDOR_ARCBRIDGE_ARCBRIDGEHIDLSERVICE_H_

#include <utils/RefBase.h>
#include <vendor/hostlink/bridge/1.0/IArcBridgeService.h>

#include "vendor/arcbridge/ArcBridgeInstance.h"

namespace vendor::hostlink::bridge::V1_0::implementation {

// IArcBridgeService "default": hands each calling process its own Mojo
// bootstrap channel, served by a forwarder of the bridge instance.
class ArcBridgeService : public IArcBridgeService {
 public:
  explicit ArcBridgeService(android::sp<arc::ArcBridgeInstance> instance);

  // Runs on a binder thread; blocks until the bridge is up (at most 30 s).
  android::hardware::Return<void> getMojoBootstrapChannel(
      uint32_t version,
      getMojoBootstrapChannel_cb _hidl_cb) override;

 private:
  const android::sp<arc::ArcBridgeInstance> instance_;
};

}  // namespace vendor::hostlink::bridge::V1_0::implementation

#endif  // VENDOR_ARCBRIDGE_ARCBRIDGEHIDLSERVICE_H_
