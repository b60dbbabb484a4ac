/*
 * Declares the glue between HIDL values and hwbinder parcels, and between binders and interface
 * objects. A reply starts with its Status. Strings, handles, memory and vectors travel as embedded
 * buffers, each tied to a parent buffer's handle and to the offset of the pointer it replaces.
 * fromBinder turns a remote binder into a new proxy, and a local one into its implementation once
 * the interface chain allows the cast. Death notices reach a hidl_death_recipient through a relay
 * that holds only weak references.
 */
#ifndef HIDL_HIDLBINDERSUPPORT_H_
#define HIDL_HIDLBINDERSUPPORT_H_

#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <hwbinder/IBinder.h>
#include <hwbinder/IInterface.h>
#include <hwbinder/Parcel.h>

#include <string>

namespace android {
namespace hardware {

namespace details {

// Asks |iface| (local or remote) whether its interface chain holds
// |castTo|.
Return<bool> canCastInterface(hidl::base::V1_0::IBase* iface,
                              const char* castTo,
                              bool emitError = false);
std::string getDescriptor(hidl::base::V1_0::IBase* iface);

}  // namespace details

// Status travels first in every reply.
status_t readFromParcel(Status* status, const Parcel& parcel);
status_t writeToParcel(const Status& status, Parcel* parcel);

status_t readEmbeddedFromParcel(const hidl_string& string,
                                const Parcel& parcel,
                                size_t parentHandle,
                                size_t parentOffset);
status_t writeEmbeddedToParcel(const hidl_string& string,
                               Parcel* parcel,
                               size_t parentHandle,
                               size_t parentOffset);

status_t readEmbeddedFromParcel(const hidl_handle& handle,
                                const Parcel& parcel,
                                size_t parentHandle,
                                size_t parentOffset);
status_t writeEmbeddedToParcel(const hidl_handle& handle,
                               Parcel* parcel,
                               size_t parentHandle,
                               size_t parentOffset);

status_t readEmbeddedFromParcel(const hidl_memory& memory,
                                const Parcel& parcel,
                                size_t parentHandle,
                                size_t parentOffset);
status_t writeEmbeddedToParcel(const hidl_memory& memory,
                               Parcel* parcel,
                               size_t parentHandle,
                               size_t parentOffset);

// The elements' own embedded objects are the generated code's business.
template <typename T>
status_t readEmbeddedFromParcel(const hidl_vec<T>& vec,
                                const Parcel& parcel,
                                size_t parentHandle,
                                size_t parentOffset,
                                size_t* handle) {
  // The vector header has already been read, so its size() gives the byte count. For four uint32_t
  // that is 16 bytes.
  const void* out = nullptr;
  // The child buffer hangs off the parent at the offset of hidl_vec's own data pointer. *handle
  // receives the child's handle, which becomes the parentHandle for the elements' own embedded
  // objects. Being nullable, the call accepts a null buffer, and the out pointer is discarded.
  return parcel.readNullableEmbeddedBuffer(
      vec.size() * sizeof(T), handle, parentHandle,
      parentOffset + hidl_vec<T>::kOffsetOfBuffer, &out);
}

template <typename T>
status_t writeEmbeddedToParcel(const hidl_vec<T>& vec,
                               Parcel* parcel,
                               size_t parentHandle,
                               size_t parentOffset,
                               size_t* handle) {
  // Mirrors the read: same size, same parent offset, same handle output. Reads and writes must run
  // in the same order for handles to line up.
  return parcel->writeEmbeddedBuffer(
      vec.data(), sizeof(T) * vec.size(), handle, parentHandle,
      parentOffset + hidl_vec<T>::kOffsetOfBuffer);
}

// Relays a binder death to a hidl_death_recipient with its cookie.
struct hidl_binder_death_recipient : IBinder::DeathRecipient {
  // The relay keeps weak references only, so it keeps neither the recipient nor the interface
  // alive.
  hidl_binder_death_recipient(const sp<hidl_death_recipient>& recipient,
                              uint64_t cookie,
                              const sp<hidl::base::V1_0::IBase>& base);
  void binderDied(const wp<IBinder>& who) override;
  wp<hidl_death_recipient> getRecipient();

 private:
  wp<hidl_death_recipient> recipient_;
  uint64_t cookie_;
  wp<hidl::base::V1_0::IBase> base_;
};

// The binder that stands for |iface|: the remote end of a proxy, or the one
// stub of a local object.
sp<IBinder> getOrCreateCachedBinder(hidl::base::V1_0::IBase* iface);

template <typename IType, typename ProxyType, typename StubType>
sp<IType> fromBinder(const sp<IBinder>& binder) {
  // A null binder gives a null interface without any cast check.
  if (binder == nullptr)
    return nullptr;
  // A remote binder is wrapped in a new proxy with no descriptor check here.
  if (binder->localBinder() == nullptr)
    return new ProxyType(binder);
  // A local binder is a BnHwBase stub, whose getImpl() yields the object whose interface chain is
  // checked.
  sp<hidl::base::V1_0::IBase> base =
      static_cast<hidl::base::V1_0::BnHwBase*>(binder.get())->getImpl();
  // A local object whose chain lacks IType::descriptor yields null rather than a wrongly typed
  // pointer.
  if (!details::canCastInterface(base.get(), IType::descriptor))
    return nullptr;
  return static_cast<StubType*>(binder.get())->getImpl();
}

// callerWillJoin tells the pool whether the calling thread will join it as one of its threads,
// through joinBinderRpcThreadpool.
void configureBinderRpcThreadpool(size_t maxThreads, bool callerWillJoin);
void joinBinderRpcThreadpool();

}  // namespace hardware
}  // namespace android

#endif  // HIDL_HIDLBINDERSUPPORT_H_
