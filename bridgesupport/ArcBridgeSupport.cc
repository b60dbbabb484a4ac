// Copyright 2026 The ZiveraOS Authors

#include "bridgesupport/ArcBridgeSupport.h"

#include <unistd.h>

#include <thread>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/synchronization/waitable_event.h"
#include "bridgesupport/BootstrapChannel.h"
#include "bridgesupport/MojoProcessSupport.h"

namespace arc {

using vendor::hostlink::bridge::V1_0::IArcBridgeService;

namespace {

// Callers treat a null runner, whether from a null support or from getTaskRunner, as Mojo not
// being available.
scoped_refptr<base::SingleThreadTaskRunner> MojoRunnerOf(
    MojoProcessSupport* support) {
  if (!support)
    return nullptr;
  return support->getThread()->getTaskRunner();
}

}  // namespace

void ArcBridgeSupport::DeathRecipient::serviceDied(
    uint64_t /*cookie*/,
    const android::wp<android::hidl::base::V1_0::IBase>& /*who*/) {
  // Held across the call so that detach() waits for a notification in
  // flight.
  std::lock_guard<std::mutex> lock(mutex_);
  // support_ is null once detach() has run, and the notification is then dropped.
  if (support_)
    support_->onServiceDied();
}

void ArcBridgeSupport::DeathRecipient::detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  support_ = nullptr;
}

ArcBridgeSupport::ArcBridgeSupport(MojoProcessSupport* support)
    : support_(support), death_recipient_(new DeathRecipient(this)) {}

ArcBridgeSupport::~ArcBridgeSupport() {
  // This comes first, so that no serviceDied reaches the object while it is being destroyed.
  // Because detach takes the same mutex, a notification already in flight finishes before it
  // returns.
  death_recipient_->detach();
  scoped_refptr<base::SingleThreadTaskRunner> runner = MojoRunnerOf(support_);
  // On the Mojo thread itself, waiting for a posted task would never end, so the teardown runs
  // inline. The same happens with no runner.
  if (!runner || runner->BelongsToCurrentThread()) {
    teardownOnMojoThread();
    return;
  }
  // Tasks already posted hold weak pointers; they are invalidated on the
  // thread that checks them.
  base::WaitableEvent done;
  // PostTask returns false when the runner takes no more tasks. The task would then never signal
  // `done`, so the teardown runs here instead.
  if (!runner->PostTask(FROM_HERE,
                        base::BindOnce(
                            [](ArcBridgeSupport* self, base::WaitableEvent* e) {
                              self->teardownOnMojoThread();
                              e->Signal();
                            },
                            this, &done))) {
    teardownOnMojoThread();
    return;
  }
  // `done` lives on this stack until the Mojo thread signals it, so the members outlive the
  // teardown task.
  done.Wait();
}

void ArcBridgeSupport::teardownOnMojoThread() {
  // This comes first, so that a bootstrap, onVersion or host reset still queued sees a null weak
  // pointer and does nothing.
  weak_factory_.InvalidateWeakPtrs();
  host_.reset();
  if (linked_) {
    // Fails harmlessly when the service is already dead.
    (void)linked_->unlinkToDeath(death_recipient_).isOk();
  }
  linked_.clear();
}

void ArcBridgeSupport::requestArcBridgeProxyAsync(
    const android::wp<ArcService>& service,
    uint32_t version) {
  {
    // The request is stored before any deferral, so a later onServiceDied bootstraps with the
    // latest service and version even if this request was only logged.
    std::lock_guard<std::mutex> lock(request_mutex_);
    service_ = service;
    version_ = version;
  }
  if (!support_) {
    LOG(INFO) << "ArcBridgeSupport: mojo not initialized, deferring bridge "
                 "request v"
              << version;
    return;
  }
  scoped_refptr<base::SingleThreadTaskRunner> runner = MojoRunnerOf(support_);
  if (!runner) {
    LOG(INFO) << "ArcBridgeSupport: mojo thread not ready, deferring bridge "
                 "request v"
              << version;
    return;
  }
  // The task carries the weak pointer and copies of the arguments, so it does nothing if the
  // object is torn down before it runs.
  runner->PostTask(FROM_HERE,
                   base::BindOnce(
                       [](base::WeakPtr<ArcBridgeSupport> self,
                          android::wp<ArcService> service, uint32_t version) {
                         if (self)
                           self->bootstrapOnMojoThread(service, version);
                       },
                       weak_this_, service, version));
}

void ArcBridgeSupport::bootstrapOnMojoThread(
    android::wp<ArcService> service,
    uint32_t version,
    android::sp<IArcBridgeService> found) {
  LOG(INFO) << "ArcBridgeSupport: bootstrapping on Mojo thread, version="
            << version;
  // `found` is the death waiter's lookup. When it is null, the lookup happens here and blocks the
  // Mojo thread until the service is registered.
  android::sp<IArcBridgeService> bridge =
      found ? found : IArcBridgeService::getService("default", false);
  if (!bridge) {
    LOG(ERROR) << "ArcBridgeSupport: IArcBridgeService not available";
    return;
  }
  LOG(INFO) << "ArcBridgeSupport: got IArcBridgeService";

  // One link at a time, so that one death starts one re-bootstrap.
  if (linked_ != bridge) {
    if (linked_)
      (void)linked_->unlinkToDeath(death_recipient_).isOk();
    linked_ = bridge;
    // withDefault(false) turns a failed transaction into false. linked_ is kept even then, so a
    // later bootstrap with the same proxy does not link again.
    if (!bridge->linkToDeath(death_recipient_, 0).withDefault(false))
      LOG(WARNING) << "ArcBridgeSupport: cannot watch IArcBridgeService";
  }

  mojo::ScopedMessagePipeHandle pipe =
      OpenBootstrapPipe(bridge.get(), version,
                        {"ArcBridgeSupport: ", " pipeNames count=",
                         "no pipe names in bootstrap channel"});
  // An invalid pipe ends the bootstrap with no host bound and no client call.
  if (!pipe.is_valid())
    return;

  // The reset closes any earlier connection before the new pipe is bound.
  host_.reset();
  host_.Bind(
      mojo::PendingRemote<mojom::ArcBridgeHost>(std::move(pipe), version));
  // onVersion runs later on this thread through weak_this_, so it is skipped after teardown.
  host_.QueryVersion(base::BindOnce(&ArcBridgeSupport::onVersion, weak_this_,
                                    service, version));
}

void ArcBridgeSupport::onVersion(android::wp<ArcService> service,
                                 uint32_t requested,
                                 uint32_t remote) {
  LOG(INFO) << "ArcBridgeSupport: remote version=" << remote
            << " requested=" << requested;
  android::sp<ArcService> client = service.promote();
  // The client is held weakly and may already have been destroyed.
  if (!client) {
    LOG(ERROR) << "ArcBridgeSupport: service destroyed";
    return;
  }
  // For requested 5 and remote 3, the client gets versionMismatch(3) and never ready(). Any remote
  // version at or above the requested one gives ready().
  if (remote < requested) {
    client->versionMismatch(remote);
    return;
  }
  LOG(INFO) << "ArcBridgeSupport: calling ready() on service";
  // The pointer is to this object's own member, so it is valid only while this object lives.
  client->ready(&host_);
  LOG(INFO) << "ArcBridgeSupport: ready() returned";
}

void ArcBridgeSupport::onServiceDied() {
  LOG(WARNING) << "ArcBridgeSupport: arcbridge HIDL service died, "
                  "re-bootstrapping";
  // This is reached from DeathRecipient::serviceDied with its mutex held, so the destructor's
  // detach waits until this returns.
  scoped_refptr<base::SingleThreadTaskRunner> runner = MojoRunnerOf(support_);
  if (!runner) {
    LOG(ERROR) << "ArcBridgeSupport: cannot re-bootstrap, mojo not available";
    return;
  }
  // The host belongs to the Mojo thread: drop it there, before anything the
  // waiter below posts.
  runner->PostTask(FROM_HERE, base::BindOnce(
                                  [](base::WeakPtr<ArcBridgeSupport> self) {
                                    if (self)
                                      self->host_.reset();
                                  },
                                  weak_this_));
  // The waiter gets copies rather than `this`, so it never touches the object directly.
  android::wp<ArcService> service;
  uint32_t version;
  {
    std::lock_guard<std::mutex> lock(request_mutex_);
    service = service_;
    version = version_;
  }
  // The lookup waits as long as the HAL is away, and the HAL comes back
  // only once it reaches the browser: waiting on the Mojo thread would
  // stall every pipe of the process meanwhile. The waiter is detached
  // because a HIDL lookup cannot be interrupted; it only holds what it
  // needs to post the bootstrap.
  std::thread([runner, weak = weak_this_, service, version] {
    // The lookup may return null. That null reaches bootstrapOnMojoThread as `found`, which then
    // looks the service up once more on the Mojo thread.
    android::sp<IArcBridgeService> bridge =
        IArcBridgeService::getService("default", false);
    // This is posted to the same runner after the host reset task, so the bootstrap binds onto an
    // already empty host.
    runner->PostTask(FROM_HERE,
                     base::BindOnce(
                         [](base::WeakPtr<ArcBridgeSupport> self,
                            android::wp<ArcService> service, uint32_t version,
                            android::sp<IArcBridgeService> bridge) {
                           if (self)
                             self->bootstrapOnMojoThread(service, version,
                                                         bridge);
                         },
                         weak, service, version, bridge));
  }).detach();
}

}  // namespace arc
