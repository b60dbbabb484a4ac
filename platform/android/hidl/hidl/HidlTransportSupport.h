#ifndef HIDL_HIDLTRANSPORTSUPPORT_H_
#define HIDL_HIDLTRANSPORTSUPPORT_H_

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>

namespace android {
namespace hardware {

// Serves HIDL transactions on |maxThreads| threads at most. With
// |callerWillJoin| the caller is one of them once it calls
// joinRpcThreadpool().
void configureRpcThreadpool(size_t maxThreads, bool callerWillJoin);
// Serves transactions on the calling thread; never returns.
void joinRpcThreadpool();

namespace details {

template <typename IChild, typename IParent, typename BpChild>
Return<sp<IChild>> castInterface(sp<IParent> parent,
                                 const char* childIndicator,
                                 bool emitError) {
  if (parent == nullptr)
    return sp<IChild>(nullptr);
  Return<bool> can_cast = canCastInterface(parent.get(), childIndicator,
                                           emitError);
  if (!can_cast.isOk()) {
    if (emitError)
      return Status::fromStatusT(DEAD_OBJECT);
    return sp<IChild>(nullptr);
  }
  if (!can_cast)
    return sp<IChild>(nullptr);
  if (parent->isRemote()) {
    return sp<IChild>(new BpChild(getOrCreateCachedBinder(
        static_cast<hidl::base::V1_0::IBase*>(parent.get()))));
  }
  return sp<IChild>(static_cast<IChild*>(parent.get()));
}

}  // namespace details
}  // namespace hardware
}  // namespace android

#endif  // HIDL_HIDLTRANSPORTSUPPORT_H_
