#ifndef HWBINDER_IINTERFACE_H_
#define HWBINDER_IINTERFACE_H_

#include <hwbinder/Binder.h>

namespace android {
namespace hardware {

// What the generated proxies hand to the transport: an interface that knows
// its binder.
class IInterface : public virtual RefBase {
 public:
  static sp<IBinder> asBinder(const IInterface* iface);
  static sp<IBinder> asBinder(const sp<IInterface>& iface);

 protected:
  ~IInterface() override = default;
  virtual IBinder* onAsBinder() = 0;
};

template <typename INTERFACE>
class BpInterface : public INTERFACE, public IInterface, public BpHwRefBase {
 public:
  explicit BpInterface(const sp<IBinder>& remote) : BpHwRefBase(remote) {}

 protected:
  IBinder* onAsBinder() override { return remote(); }
};

}  // namespace hardware
}  // namespace android

#endif  // HWBINDER_IINTERFACE_H_
