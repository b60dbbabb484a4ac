/*
 * Resolves and registers HIDL services over the socket directory. A lookup tries this process's
 * own registry first, then a socket connection wrapped as a BpHwBase proxy, and when asked to
 * retry it polls every 20 ms, but only for instances the manifest lists. Registration publishes a
 * listening socket, hands it to the process's transport loop, records the service in LocalServices
 * and only then removes the loop entry of any instance it replaced. defaultServiceManager()
 * returns a single DirectoryServiceManager built on these functions.
 */
#include <hidl/ServiceManagement.h>

#include <android/hidl/base/1.0/BpHwBase.h>
#include <hidl/HidlPassthroughSupport.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/service_directory.h>
#include <hidl/service_manager.h>
#include <hwbinder/BpHwBinder.h>
#include <hwbinder/ProcessState.h>
#include <hwbinder/transport_loop.h>
#include <log/log.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#undef LOG_TAG
#define LOG_TAG "hidl"

namespace android {
namespace hardware {
namespace {

using hidl::base::V1_0::BpHwBase;
using hidl::base::V1_0::IBase;

// How often a waiting getService() looks for the socket again.
constexpr auto kRetryPeriod = std::chrono::milliseconds(20);
// Interval between the progress logs of a waiting lookup.
constexpr auto kLogPeriod = std::chrono::seconds(1);

struct LocalService {
  sp<IBase> service;
  // Id of the transport-loop entry serving this instance; registration treats a 0 id as failure,
  // so 0 never names one.
  uint64_t loop_id;
};

// Instances this process serves, by "<fqName>/<instance>".
class LocalServices {
 public:
  static LocalServices& Get() {
    // Allocated once and never deleted, so it stays usable while other statics are destroyed at
    // exit.
    static auto* services = new LocalServices();
    return *services;
  }

  sp<IBase> Find(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = services_.find(key);
    return it == services_.end() ? nullptr : it->second.service;
  }

  // Returns the loop id of the instance it replaces, 0 if none.
  uint64_t Replace(const std::string& key, LocalService service) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t old_id = 0;
    auto it = services_.find(key);
    if (it != services_.end())
      old_id = it->second.loop_id;
    services_[key] = std::move(service);
    return old_id;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, LocalService> services_;
};

sp<IBase> ConnectAsProxy(const std::string& descriptor,
                         const std::string& instance) {
  base::unique_fd connection = details::ConnectToInstance(descriptor, instance);
  // An invalid descriptor means nothing serves the instance or the name was refused.
  if (connection < 0)
    return nullptr;
  return new BpHwBase(new BpHwBinder(std::move(connection)));
}

}  // namespace

sp<hidl::manager::V1_0::IServiceManager> defaultServiceManager() {
  static sp<hidl::manager::V1_0::IServiceManager>* manager =
      new sp<hidl::manager::V1_0::IServiceManager>(
          new details::DirectoryServiceManager());
  return *manager;
}

namespace details {

sp<IBase> getRawServiceInternal(const std::string& descriptor,
                                const std::string& instance,
                                bool retry,
                                bool getStub) {
  if (getStub) {
    ALOGE("%s/%s: passthrough implementations are not supported",
          descriptor.c_str(), instance.c_str());
    return nullptr;
  }
  // An instance this process serves comes back as the registered object itself, with no socket
  // round trip.
  if (sp<IBase> local = LocalServices::Get().Find(descriptor + "/" + instance))
    return local;
  if (sp<IBase> proxy = ConnectAsProxy(descriptor, instance))
    return proxy;
  if (!retry)
    return nullptr;
  // Polling below has no time limit, so only instances the manifest declares are waited for.
  if (!IsInManifest(descriptor, instance)) {
    ALOGE("%s/%s is not in the manifest; not waiting for it",
          descriptor.c_str(), instance.c_str());
    return nullptr;
  }

  auto next_log = std::chrono::steady_clock::now() + kLogPeriod;
  while (true) {
    std::this_thread::sleep_for(kRetryPeriod);
    if (sp<IBase> proxy = ConnectAsProxy(descriptor, instance))
      return proxy;
    if (std::chrono::steady_clock::now() >= next_log) {
      ALOGI("Waited one second for %s/%s", descriptor.c_str(),
            instance.c_str());
      // Advancing from the previous deadline keeps the log at one line per second of waiting.
      next_log += kLogPeriod;
    }
  }
}

status_t registerAsServiceInternal(const sp<IBase>& service,
                                   const std::string& name) {
  if (service == nullptr)
    return UNEXPECTED_NULL;
  if (service->isRemote()) {
    ALOGE("Only local objects can be registered as services");
    return INVALID_OPERATION;
  }
  const std::string descriptor = getDescriptor(service.get());
  sp<IBinder> stub = getOrCreateCachedBinder(service.get());
  if (descriptor.empty() || stub == nullptr)
    return UNKNOWN_ERROR;

  base::unique_fd listener;
  // The socket is published and listening before the transport loop takes it over.
  status_t status = ListenAsInstance(descriptor, name, &listener);
  if (status != OK)
    return status;
  sp<ProcessState> process = ProcessState::self();
  const uint64_t loop_id = process->transportLoop().AddService(
      std::move(listener), static_cast<BHwBinder*>(stub.get()));
  // A 0 id means the loop did not take the listener.
  if (!loop_id)
    return UNKNOWN_ERROR;
  const uint64_t replaced = LocalServices::Get().Replace(
      descriptor + "/" + name, LocalService{service, loop_id});
  // The old loop entry is removed only after the new one has been added and recorded.
  if (replaced)
    process->transportLoop().RemoveService(replaced);
  process->startThreadPool();
  ALOGI("Registered %s/%s", descriptor.c_str(), name.c_str());
  return OK;
}

pid_t getPidIfSharable() {
  return getpid();
}

bool debuggable() {
  return false;
}

void logPassthroughRefused() {
  ALOGE("Passthrough wrappers are not supported");
}

}  // namespace details
}  // namespace hardware
}  // namespace android
