/*
 * The local side of a transaction, plus the lookup from an interface to its binder.
 * BHwBinder::transact rewinds the request and passes it to onTransact. It wraps the caller's
 * callback so that the reply parcel is rewound before anyone reads it. The base onTransact knows
 * no codes, and death links are refused. asBinder maps null to null and otherwise asks the
 * interface itself through onAsBinder.
 */
#include <hwbinder/Binder.h>

#include <hwbinder/IInterface.h>
#include <hwbinder/Parcel.h>

namespace android {
namespace hardware {

BHwBinder::BHwBinder() : mSchedPolicy(SCHED_NORMAL), mSchedPriority(0) {}

BHwBinder::~BHwBinder() = default;

status_t BHwBinder::transact(uint32_t code,
                             const Parcel& data,
                             Parcel* reply,
                             uint32_t flags,
                             TransactCallback callback) {
  // setDataPosition(0) also resets the object cursor, so both scalar and object reads start from
  // the beginning.
  data.setDataPosition(0);
  // The wrapper rewinds the reply before the callback sees it. The rewind still happens when no
  // callback was given.
  return onTransact(code, data, reply, flags, [&](Parcel& reply_parcel) {
    reply_parcel.setDataPosition(0);
    if (callback)
      callback(reply_parcel);
  });
}

status_t BHwBinder::onTransact(uint32_t /* code */,
                               const Parcel& /* data */,
                               Parcel* /* reply */,
                               uint32_t /* flags */,
                               TransactCallback /* callback */) {
  // Any code that reaches this base version counts as unknown.
  return UNKNOWN_TRANSACTION;
}

status_t BHwBinder::linkToDeath(const sp<DeathRecipient>& /* recipient */,
                                void* /* cookie */,
                                uint32_t /* flags */) {
  // A local object accepts no death links.
  return INVALID_OPERATION;
}

status_t BHwBinder::unlinkToDeath(const wp<DeathRecipient>& /* recipient */,
                                  void* /* cookie */,
                                  uint32_t /* flags */,
                                  wp<DeathRecipient>* /* outRecipient */) {
  return INVALID_OPERATION;
}

sp<IBinder> IInterface::asBinder(const IInterface* iface) {
  if (!iface)
    return nullptr;
  // The const is cast away so that onAsBinder can be called.
  return const_cast<IInterface*>(iface)->onAsBinder();
}

sp<IBinder> IInterface::asBinder(const sp<IInterface>& iface) {
  return asBinder(iface.get());
}

}  // namespace hardware
}  // namespace android
