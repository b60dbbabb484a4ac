// Copyright 2026 The ZiveraOS Authors

#ifndef BRIDGESUPPORT_ARCBRIDGESUPPORT_H_
#define BRIDGESUPPORT_ARCBRIDGESUPPORT_H_

#include <cstdint>
#include <mutex>

#include <hidl/HidlSupport.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>
#include <vendor/hostlink/bridge/1.0/IArcBridgeService.h>

#include "arc/mojom/bridge.mojom.h"
#include "base/memory/weak_ptr.h"
#include "mojo/public/cpp/bindings/interface_ptr.h"

namespace arc {

class MojoProcessSupport;

// What a component implements to learn that its bridge to the browser is up.
// Both calls arrive on the Mojo thread.
class ArcService : public virtual android::RefBase {
 public:
  // |host| is the ArcBridgeSupport's own pointer; use it on the Mojo thread
  // only.
  virtual void ready(mojo::InterfacePtr<mojom::ArcBridgeHost>* host) = 0;
  // The far end answered a version below the one asked for.
  virtual void versionMismatch(uint32_t version) = 0;

 protected:
  ~ArcService() override = default;
};

// One component's bootstrap through IArcBridgeService: gets a private Mojo
// channel from the bridge HAL, binds an ArcBridgeHost on it and hands it to
// the component's ArcService. When the HAL dies it waits for the HAL to come
// back and bootstraps again with the same client and version.
class ArcBridgeSupport {
 public:
  // Told by the HIDL runtime when the bridge HAL service dies.
  class DeathRecipient : public android::hardware::hidl_death_recipient {
   public:
    explicit DeathRecipient(ArcBridgeSupport* support) : support_(support) {}
    void serviceDied(
        uint64_t cookie,
        const android::wp<android::hidl::base::V1_0::IBase>& who) override;
    // No notification reaches the support once this returns.
    void detach();

   private:
    std::mutex mutex_;
    ArcBridgeSupport* support_;
  };

  // |support| may be null: requests are then only logged.
  explicit ArcBridgeSupport(MojoProcessSupport* support);
  ArcBridgeSupport(const ArcBridgeSupport&) = delete;
  ArcBridgeSupport& operator=(const ArcBridgeSupport&) = delete;
  // Waits for the Mojo thread to drop the host pointer when called from
  // another thread.
  ~ArcBridgeSupport();

  // Remembers |service| and |version| and posts the bootstrap to the Mojo
  // thread. Any thread; returns at once.
  void requestArcBridgeProxyAsync(const android::wp<ArcService>& service,
                                  uint32_t version);
  // Mojo thread. Looks the HAL service up (waiting for it like any HIDL
  // lookup) unless |found| already is one.
  void bootstrapOnMojoThread(
      android::wp<ArcService> service,
      uint32_t version,
      android::sp<vendor::hostlink::bridge::V1_0::IArcBridgeService> found =
          nullptr);
  // The HAL service died: drop the host on the Mojo thread, wait for the
  // service on a thread of its own and bootstrap again.
  void onServiceDied();

 private:
  void onVersion(android::wp<ArcService> service,
                 uint32_t requested,
                 uint32_t remote);
  void teardownOnMojoThread();

  MojoProcessSupport* const support_;
  mojo::InterfacePtr<mojom::ArcBridgeHost> host_;
  android::sp<DeathRecipient> death_recipient_;

  std::mutex request_mutex_;  // Guards service_ and version_.
  android::wp<ArcService> service_;
  uint32_t version_ = 0;

  // Mojo thread: the service the death recipient is linked to (its proxy
  // must live for the notification to come).
  android::sp<vendor::hostlink::bridge::V1_0::IArcBridgeService> linked_;

  base::WeakPtrFactory<ArcBridgeSupport> weak_factory_{this};
  // Taken once so that other threads only copy it.
  const base::WeakPtr<ArcBridgeSupport> weak_this_ = weak_factory_.GetWeakPtr();
};

}  // namespace arc

#endif  // BRIDGESUPPORT_ARCBRIDGESUPPORT_H_
