// Copyright 2026 The ZiveraOS Authors

#include <android/binder_manager.h>
#include <hidl/service_directory.h>
#include <hwbinder/BpHwBinder.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>
#include <hwbinder/transport_loop.h>
#include <log/log.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "binder_object.h"

#undef LOG_TAG
#define LOG_TAG "binder_ndk"

namespace {

using android::sp;
using android::hardware::BHwBinder;
using android::hardware::Parcel;

// How often waitForService retries the lookup, and how often it logs while still waiting.
constexpr auto kRetryPeriod = std::chrono::milliseconds(20);
constexpr auto kLogPeriod = std::chrono::seconds(1);

// Answers other processes' ping and dump for one registered service.
class ServiceStub : public BHwBinder {
 public:
  explicit ServiceStub(std::shared_ptr<ndk::ICInterface> service)
      : service_(std::move(service)) {}

 protected:
  // Pings and dumps both reply with an int32 result: the dump's own status, or STATUS_OK for a
  // ping. Any other code is refused with UNKNOWN_TRANSACTION and gets no reply.
  android::status_t onTransact(uint32_t code,
                               const Parcel& data,
                               Parcel* reply,
                               uint32_t /* flags */,
                               TransactCallback callback) override {
    int32_t result = STATUS_OK;
    if (code == ndk::internal::kDumpTransaction) {
      result = Dump(data);
    } else if (code != ndk::internal::kPingTransaction) {
      return android::UNKNOWN_TRANSACTION;
    }
    reply->writeInt32(result);
    callback(*reply);
    return android::OK;
  }

 private:
  // Parses the handle, argument count and strings written by AIBinder_dump. A missing handle, a
  // handle without exactly one descriptor, or more than 256 arguments returns STATUS_BAD_VALUE
  // without calling the service.
  binder_status_t Dump(const Parcel& data) {
    const native_handle_t* handle = nullptr;
    uint32_t count = 0;
    if (data.readNativeHandleNoDup(&handle) != android::OK || !handle ||
        handle->numFds != 1 || data.readUint32(&count) != android::OK ||
        count > 256) {
      return STATUS_BAD_VALUE;
    }
    std::vector<std::string> args(count);
    for (std::string& arg : args)
      arg = data.readCString();
    // The pointers stay valid because |args| is not changed again before the dump call returns.
    std::vector<const char*> pointers;
    for (const std::string& arg : args)
      pointers.push_back(arg.c_str());
    return service_->dump(handle->data[0], pointers.data(), count);
  }

  const std::shared_ptr<ndk::ICInterface> service_;
};

// The reference held here keeps the object alive while it is registered. loop_id lets a later
// registration under the same name remove this one from the transport loop.
struct Registration {
  ndk::SpAIBinder binder;
  uint64_t loop_id;
};

// Services this process registered, by name.
class LocalServices {
 public:
  static LocalServices& Get() {
    // Allocated once and never destroyed, so the registry stays usable during static destruction.
    static auto* services = new LocalServices();
    return *services;
  }

  AIBinder* Find(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = services_.find(name);
    if (it == services_.end())
      return nullptr;
    // The caller receives its own new strong reference, taken under the lock so that a concurrent
    // Replace cannot drop the object first.
    AIBinder_incStrong(it->second.binder.get());
    return it->second.binder.get();
  }

  // The loop id of the registration it replaces, 0 if none.
  uint64_t Replace(const std::string& name, Registration registration) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t old_id = 0;
    auto it = services_.find(name);
    if (it != services_.end())
      old_id = it->second.loop_id;
    // Assigning over an existing entry destroys the old Registration, which drops its strong
    // reference.
    services_[name] = std::move(registration);
    return old_id;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Registration> services_;
};

// "<descriptor>/<instance>" into its two parts; false for other names.
bool SplitName(const std::string& name,
               std::string* descriptor,
               std::string* instance) {
  // Splits at the last slash, so "a/b/c" gives descriptor "a/b" and instance "c". A name with no
  // slash, a leading slash or a trailing slash fails.
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == name.size())
    return false;
  *descriptor = name.substr(0, slash);
  *instance = name.substr(slash + 1);
  return true;
}

}  // namespace

binder_status_t AServiceManager_addService(AIBinder* binder,
                                           const char* instance) {
  std::string descriptor;
  std::string name;
  if (!binder || !instance || !SplitName(instance, &descriptor, &name)) {
    ALOGE("addService: \"%s\" is not <descriptor>/<instance>",
          instance ? instance : "(null)");
    return STATUS_BAD_VALUE;
  }
  // A remote binder has no ICInterface to wrap in a ServiceStub.
  if (!binder->local) {
    ALOGE("addService: only local objects can be registered");
    return STATUS_INVALID_OPERATION;
  }
  android::base::unique_fd listener;
  // If listening fails, nothing has yet been added to the loop or the registry.
  if (android::hardware::details::ListenAsInstance(descriptor, name,
                                                   &listener) != android::OK) {
    return STATUS_UNKNOWN_ERROR;
  }
  sp<android::hardware::ProcessState> process =
      android::hardware::ProcessState::self();
  const uint64_t loop_id = process->transportLoop().AddService(
      std::move(listener), new ServiceStub(binder->local));
  if (!loop_id)
    return STATUS_UNKNOWN_ERROR;
  // SpAIBinder takes over a reference rather than adding one, so one is added here for the
  // registry while the caller keeps its own.
  AIBinder_incStrong(binder);
  const uint64_t replaced = LocalServices::Get().Replace(
      instance, Registration{ndk::SpAIBinder(binder), loop_id});
  // The old listener is removed only after the new one is running and recorded, so the name is not
  // left without a server in between.
  if (replaced)
    process->transportLoop().RemoveService(replaced);
  return STATUS_OK;
}

AIBinder* AServiceManager_checkService(const char* instance) {
  std::string descriptor;
  std::string name;
  if (!instance || !SplitName(instance, &descriptor, &name))
    return nullptr;
  // A service of this process is returned as the local object itself and never goes through the
  // transport.
  if (AIBinder* local = LocalServices::Get().Find(instance))
    return local;
  android::base::unique_fd connection =
      android::hardware::details::ConnectToInstance(descriptor, name);
  if (connection < 0)
    return nullptr;
  // The caller owns the returned binder's single strong reference.
  return ndk::internal::NewRemoteBinder(
      new android::hardware::BpHwBinder(std::move(connection)));
}

AIBinder* AServiceManager_waitForService(const char* instance) {
  std::string descriptor;
  std::string name;
  if (!instance || !SplitName(instance, &descriptor, &name))
    return nullptr;
  // Logs at most once per second. Adding kLogPeriod, rather than resetting from now, keeps the
  // logs on a fixed one-second schedule.
  auto next_log = std::chrono::steady_clock::now() + kLogPeriod;
  // There is no timeout: the loop runs until some process serves |instance|.
  while (true) {
    if (AIBinder* binder = AServiceManager_checkService(instance))
      return binder;
    if (std::chrono::steady_clock::now() >= next_log) {
      ALOGI("Waited one second for %s", instance);
      next_log += kLogPeriod;
    }
    std::this_thread::sleep_for(kRetryPeriod);
  }
}
