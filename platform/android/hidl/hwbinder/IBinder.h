#ifndef HWBINDER_IBINDER_H_
#define HWBINDER_IBINDER_H_

#include <stdint.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <functional>

namespace android {
namespace hardware {

class BHwBinder;
class BpHwBinder;
class Parcel;

// One end of a HIDL transport: a local object (BHwBinder) or a connection
// to one in another process (BpHwBinder).
class IBinder : public virtual RefBase {
 public:
  enum {
    FIRST_CALL_TRANSACTION = 0x00000001,
    LAST_CALL_TRANSACTION = 0x0fffffff,
    FLAG_ONEWAY = 0x00000001,
  };

  using TransactCallback = std::function<void(Parcel&)>;

  // Told once when the far end of a BpHwBinder goes away.
  class DeathRecipient : public virtual RefBase {
   public:
    virtual void binderDied(const wp<IBinder>& who) = 0;
  };

  virtual status_t transact(uint32_t code,
                            const Parcel& data,
                            Parcel* reply,
                            uint32_t flags = 0,
                            TransactCallback callback = nullptr) = 0;

  virtual status_t linkToDeath(const sp<DeathRecipient>& recipient,
                               void* cookie = nullptr,
                               uint32_t flags = 0) = 0;
  virtual status_t unlinkToDeath(const wp<DeathRecipient>& recipient,
                                 void* cookie = nullptr,
                                 uint32_t flags = 0,
                                 wp<DeathRecipient>* outRecipient = nullptr) = 0;

  virtual BHwBinder* localBinder() { return nullptr; }
  virtual BpHwBinder* remoteBinder() { return nullptr; }

 protected:
  ~IBinder() override = default;
};

}  // namespace hardware
}  // namespace android

// The generated stubs reach BHwBinder through this header.
#include <hwbinder/Binder.h>

#endif  // HWBINDER_IBINDER_H_
