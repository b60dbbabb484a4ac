/*
 * Moves HIDL statuses and values through hwbinder parcels and links interface objects to binders.
 * Statuses and embedded strings and handles are written and read here, and hidl_memory is refused
 * in both directions. getOrCreateCachedBinder returns a proxy's remote binder, or finds or makes
 * the single stub for a local object. The thread pool functions forward to ProcessState and
 * IPCThreadState, and canCastInterface and getDescriptor ask an object for its interface chain and
 * its name.
 */
#include <hidl/HidlBinderSupport.h>

#include <android/hidl/base/1.0/BpHwBase.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/Static.h>
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/ProcessState.h>
#include <log/log.h>

#undef LOG_TAG
#define LOG_TAG "hidl"

namespace android {
namespace hardware {

// Wire format: the exception code as int32. Any failure adds the message as a C string and the
// status_t as int32, while a successful status writes only the code.
status_t writeToParcel(const Status& status, Parcel* parcel) {
  status_t error = parcel->writeInt32(status.exceptionCode());
  if (error != OK || status.isOk())
    return error;
  error = parcel->writeCString(status.exceptionMessage().c_str());
  if (error != OK)
    return error;
  return parcel->writeInt32(status.transactionError());
}

status_t readFromParcel(Status* status, const Parcel& parcel) {
  int32_t exception = 0;
  status_t error = parcel.readInt32(&exception);
  if (error != OK)
    return error;
  // Success carries no further fields, so nothing more is read; this mirrors writeToParcel.
  if (exception == Status::EX_NONE) {
    *status = Status::ok();
    return OK;
  }
  const std::string message = parcel.readCString();
  int32_t transaction_error = OK;
  error = parcel.readInt32(&transaction_error);
  if (error != OK)
    return error;
  // A transport failure is rebuilt from its status_t alone and the message is dropped. Other
  // exceptions keep their message and ignore the status_t.
  if (exception == Status::EX_TRANSACTION_FAILED)
    *status = Status::fromStatusT(transaction_error);
  else
    *status = Status::fromExceptionCode(exception, message.c_str());
  return OK;
}

status_t readEmbeddedFromParcel(const hidl_string& string,
                                const Parcel& parcel,
                                size_t parentHandle,
                                size_t parentOffset) {
  const void* out = nullptr;
  // Reads size() + 1 bytes so the terminating NUL arrives with the characters. The buffer sits at
  // the string's own offset within its parent.
  status_t status = parcel.readEmbeddedBuffer(
      string.size() + 1, nullptr, parentHandle,
      parentOffset + hidl_string::kOffsetOfBuffer, &out);
  if (status != OK)
    return status;
  // Rejects data whose last byte is not a NUL, so c_str() on the received text cannot run past the
  // buffer.
  if (static_cast<const char*>(out)[string.size()] != '\0') {
    ALOGE("Received an unterminated hidl_string");
    return BAD_VALUE;
  }
  return OK;
}

status_t writeEmbeddedToParcel(const hidl_string& string,
                               Parcel* parcel,
                               size_t parentHandle,
                               size_t parentOffset) {
  // Writes the NUL as well, matching the size() + 1 bytes the reader expects.
  return parcel->writeEmbeddedBuffer(string.c_str(), string.size() + 1, nullptr,
                                     parentHandle,
                                     parentOffset + hidl_string::kOffsetOfBuffer);
}

status_t readEmbeddedFromParcel(const hidl_handle& /* handle */,
                                const Parcel& parcel,
                                size_t parentHandle,
                                size_t parentOffset) {
  const native_handle_t* handle = nullptr;
  return parcel.readNullableEmbeddedNativeHandle(
      parentHandle, parentOffset + hidl_handle::kOffsetOfNativeHandle, &handle);
}

status_t writeEmbeddedToParcel(const hidl_handle& handle,
                               Parcel* parcel,
                               size_t parentHandle,
                               size_t parentOffset) {
  return parcel->writeEmbeddedNativeHandle(
      handle.getNativeHandle(), parentHandle,
      parentOffset + hidl_handle::kOffsetOfNativeHandle);
}

status_t readEmbeddedFromParcel(const hidl_memory& /* memory */,
                                const Parcel& /* parcel */,
                                size_t /* parentHandle */,
                                size_t /* parentOffset */) {
  ALOGE("hidl_memory does not cross processes here");
  return INVALID_OPERATION;
}

status_t writeEmbeddedToParcel(const hidl_memory& /* memory */,
                               Parcel* /* parcel */,
                               size_t /* parentHandle */,
                               size_t /* parentOffset */) {
  ALOGE("hidl_memory does not cross processes here");
  return INVALID_OPERATION;
}

hidl_binder_death_recipient::hidl_binder_death_recipient(
    const sp<hidl_death_recipient>& recipient,
    uint64_t cookie,
    const sp<hidl::base::V1_0::IBase>& base)
    : recipient_(recipient), cookie_(cookie), base_(base) {}

void hidl_binder_death_recipient::binderDied(const wp<IBinder>& /* who */) {
  // The recipient is held weakly; if it has already been destroyed, the death goes unreported.
  if (sp<hidl_death_recipient> recipient = recipient_.promote())
    recipient->serviceDied(cookie_, base_);
}

wp<hidl_death_recipient> hidl_binder_death_recipient::getRecipient() {
  return recipient_;
}

sp<IBinder> getOrCreateCachedBinder(hidl::base::V1_0::IBase* iface) {
  using hidl::base::V1_0::BpHwBase;
  if (iface == nullptr)
    return nullptr;
  // A proxy already wraps a remote binder, which is returned as is instead of being wrapped in a
  // stub.
  if (iface->isRemote()) {
    auto* proxy = static_cast<BpHwBase*>(iface);
    return sp<IBinder>(static_cast<BpHwRefBase*>(proxy)->remote());
  }
  const std::string descriptor = details::getDescriptor(iface);
  if (descriptor.empty())
    return nullptr;

  // The lock covers lookup, creation and insertion, so two threads asking for the same object get
  // one stub.
  auto lock = details::gBnMap->lock();
  // The map holds the stub weakly, so a stub that has been destroyed is made anew here.
  sp<IBinder> stub = details::gBnMap->getLocked(iface, nullptr).promote();
  if (stub == nullptr) {
    auto make_stub = details::getBnConstructorMap().get(descriptor, nullptr);
    if (!make_stub) {
      ALOGE("No stub is known for %s", descriptor.c_str());
      return nullptr;
    }
    // The stub constructor registered for the descriptor that the object reports wraps it.
    stub = make_stub(static_cast<void*>(iface));
    if (stub != nullptr) {
      details::gBnMap->setLocked(iface,
                                 static_cast<BHwBinder*>(stub.get()));
    }
  }
  return stub;
}

void configureBinderRpcThreadpool(size_t maxThreads, bool callerWillJoin) {
  status_t status = ProcessState::self()->setThreadPoolConfiguration(
      maxThreads, callerWillJoin);
  // Failing to configure the pool aborts the process.
  LOG_ALWAYS_FATAL_IF(status != OK, "Could not configure the thread pool: %d",
                      status);
}

void joinBinderRpcThreadpool() {
  IPCThreadState::self()->joinThreadPool();
}

void configureRpcThreadpool(size_t maxThreads, bool callerWillJoin) {
  configureBinderRpcThreadpool(maxThreads, callerWillJoin);
}

void joinRpcThreadpool() {
  joinBinderRpcThreadpool();
}

namespace details {

Return<bool> canCastInterface(hidl::base::V1_0::IBase* iface,
                              const char* castTo,
                              bool emitError) {
  if (iface == nullptr)
    return false;
  const std::string target = castTo;
  // Every interface derives from IBase, so that cast succeeds without a remote call.
  if (target == hidl::base::V1_0::IBase::descriptor)
    return true;
  bool can_cast = false;
  Return<void> result = iface->interfaceChain([&](const auto& chain) {
    for (const hidl_string& descriptor : chain) {
      if (descriptor == target) {
        can_cast = true;
        return;
      }
    }
  });
  if (!result.isOk()) {
    if (emitError)
      ALOGE("Cannot ask for the interface chain: %s",
            result.description().c_str());
    // Any failure of the call is reported as DEAD_OBJECT, which castInterface turns into an error
    // or a null result.
    return Status::fromStatusT(DEAD_OBJECT);
  }
  return can_cast;
}

std::string getDescriptor(hidl::base::V1_0::IBase* iface) {
  std::string descriptor;
  Return<void> result = iface->interfaceDescriptor(
      [&](const hidl_string& name) { descriptor = name; });
  // A failed call gives an empty descriptor, which getOrCreateCachedBinder treats as unknown.
  return result.isOk() ? descriptor : std::string();
}

}  // namespace details
}  // namespace hardware
}  // namespace android
