#ifndef HWBINDER_BINDER_H_
#define HWBINDER_BINDER_H_

#include <hwbinder/IBinder.h>
#include <sched.h>

// Bionic's name for the default policy, which the generated stubs use.
#ifndef SCHED_NORMAL
#define SCHED_NORMAL SCHED_OTHER
#endif

namespace android {
namespace hardware {

// A local object that answers transactions; the generated BnHw classes
// derive from it and decode the calls in onTransact().
class BHwBinder : public IBinder {
 public:
  BHwBinder();

  status_t transact(uint32_t code,
                    const Parcel& data,
                    Parcel* reply,
                    uint32_t flags = 0,
                    TransactCallback callback = nullptr) final;

  // A local object never dies while someone holds it.
  status_t linkToDeath(const sp<DeathRecipient>& recipient,
                       void* cookie = nullptr,
                       uint32_t flags = 0) override;
  status_t unlinkToDeath(const wp<DeathRecipient>& recipient,
                         void* cookie = nullptr,
                         uint32_t flags = 0,
                         wp<DeathRecipient>* outRecipient = nullptr) override;

  BHwBinder* localBinder() override { return this; }

  // Scheduling hints and SELinux context requests have no effect here.
  void setRequestingSid(bool requesting_sid) { requesting_sid_ = requesting_sid; }

 protected:
  ~BHwBinder() override;

  virtual status_t onTransact(uint32_t code,
                              const Parcel& data,
                              Parcel* reply,
                              uint32_t flags = 0,
                              TransactCallback callback = nullptr);

  int mSchedPolicy;
  int mSchedPriority;

 private:
  bool requesting_sid_ = false;
};

// Holds the remote end for a proxy.
class BpHwRefBase : public virtual RefBase {
 protected:
  explicit BpHwRefBase(const sp<IBinder>& remote) : remote_(remote) {}
  ~BpHwRefBase() override = default;

 public:
  IBinder* remote() const { return remote_.get(); }

 private:
  const sp<IBinder> remote_;
};

}  // namespace hardware
}  // namespace android

#endif  // HWBINDER_BINDER_H_
