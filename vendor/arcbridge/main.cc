// Copyright 2026 The ZiveraOS Authors
// arcbridge-hal: owns the container's connection to the browser's ARC bridge
// socket and serves IArcBridgeService "default" once it is up.

#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>

#include <hidl/HidlTransportSupport.h>
#include <utils/StrongPointer.h>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/synchronization/waitable_event.h"
#include "bridgesupport/MojoProcessSupport.h"
#include "vendor/arcbridge/ArcBridgeHidlService.h"
#include "vendor/arcbridge/ArcBridgeInstance.h"

namespace {

constexpr char kUsage[] =
    R"(Usage: arcbridge-hal

The Android container's bridge to the browser: connects to
/var/run/chrome/arc_bridge.sock (retrying with backoff), then registers the
HIDL service vendor.hostlink.bridge@1.0::IArcBridgeService/default, which
hands each Android process its own Mojo bootstrap channel. Reconnects
whenever the browser side goes away. Exits 1 if the service cannot be
registered.
)";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      std::cout << kUsage;
      return 0;
    }
    std::cerr << "arcbridge-hal: unknown argument " << argv[i] << "\n"
              << kUsage;
    return 64;
  }

  LOG(INFO) << "Starting ARC bridge service";
  arc::MojoThread* mojo_thread = arc::MojoProcessSupport::GetInstance()->getThread();
  android::sp<arc::ArcBridgeInstance> instance =
      new arc::ArcBridgeInstance(mojo_thread);

  std::mutex mutex;
  std::condition_variable dropped_cv;
  bool dropped = false;
  instance->setOnDisconnect([&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      dropped = true;
    }
    dropped_cv.notify_all();
  });

  arc::connectWithBackoff(instance, "initial connect");

  using vendor::hostlink::bridge::V1_0::implementation::ArcBridgeService;
  android::sp<ArcBridgeService> service = new ArcBridgeService(instance);
  android::hardware::configureRpcThreadpool(2, /*callerWillJoin=*/false);
  if (service->registerAsService("default") != android::OK) {
    LOG(ERROR) << "Failed starting the ArcBridgeService HAL";
    // The callback refers to this frame, which is about to go.
    instance->setOnDisconnect(nullptr);
    // The root host belongs to the Mojo thread, where its version reply may
    // be arriving: tear it down there before the instance goes.
    instance->disconnect();
    base::WaitableEvent torn_down;
    mojo_thread->getTaskRunner()->PostTask(
        FROM_HERE, base::BindOnce(&base::WaitableEvent::Signal,
                                  base::Unretained(&torn_down)));
    torn_down.Wait();
    return 1;
  }
  LOG(INFO) << "Registered IArcBridgeService/default";

  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      dropped_cv.wait(lock, [&] { return dropped; });
      dropped = false;
    }
    LOG(WARNING) << "Bridge dropped, tearing down forwarders and "
                 << "reconnecting";
    instance->disconnect();
    arc::connectWithBackoff(instance, "reconnect");
    LOG(INFO) << "Bridge reconnected; existing in-container clients "
              << "must re-request mojo bootstrap channels";
  }
}
