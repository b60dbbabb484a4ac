// Copyright 2026 The ZiveraOS Authors

#include <android/binder_ibinder.h>
#include <cutils/native_handle.h>
#include <hwbinder/Parcel.h>

#include <utility>

#include "binder_object.h"

namespace ndk::internal {

// The new object starts with one strong reference, which belongs to the caller; it keeps |object|
// alive through its shared_ptr.
AIBinder* NewLocalBinder(std::shared_ptr<ICInterface> object) {
  auto* binder = new AIBinder();
  binder->local = std::move(object);
  return binder;
}

AIBinder* NewRemoteBinder(android::sp<android::hardware::IBinder> connection) {
  auto* binder = new AIBinder();
  binder->remote = std::move(connection);
  return binder;
}

}  // namespace ndk::internal

namespace {

// Maps transport codes to NDK statuses. Any code other than OK, DEAD_OBJECT and BAD_VALUE becomes
// STATUS_FAILED_TRANSACTION.
binder_status_t FromTransport(android::status_t status) {
  switch (status) {
    case android::OK:
      return STATUS_OK;
    case android::DEAD_OBJECT:
      return STATUS_DEAD_OBJECT;
    case android::BAD_VALUE:
      return STATUS_BAD_VALUE;
    default:
      return STATUS_FAILED_TRANSACTION;
  }
}

}  // namespace

void AIBinder_incStrong(AIBinder* binder) {
  binder->strong.fetch_add(1, std::memory_order_relaxed);
}

// The acq_rel ordering makes the final decrement see every write other owners made before the
// object is deleted.
void AIBinder_decStrong(AIBinder* binder) {
  if (binder->strong.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete binder;
}

bool AIBinder_isRemote(const AIBinder* binder) {
  return binder->remote != nullptr;
}

// A local object counts as alive without any transaction; a remote one is alive only while a ping
// round-trips.
bool AIBinder_isAlive(const AIBinder* binder) {
  if (!binder->remote)
    return true;
  return AIBinder_ping(const_cast<AIBinder*>(binder)) == STATUS_OK;
}

// Pinging a local object needs no transport and returns STATUS_OK.
binder_status_t AIBinder_ping(AIBinder* binder) {
  if (!binder->remote)
    return STATUS_OK;
  android::hardware::Parcel data;
  android::hardware::Parcel reply;
  return FromTransport(binder->remote->transact(
      ndk::internal::kPingTransaction, data, &reply));
}

binder_status_t AIBinder_dump(AIBinder* binder,
                              int fd,
                              const char** args,
                              uint32_t numArgs) {
  // A local object dumps directly on the calling thread, with no parcel.
  if (binder->local)
    return binder->local->dump(fd, args, numArgs);

  // The descriptor travels as a native handle; the far end writes to it.
  native_handle_t* handle = native_handle_create(1, 0);
  if (!handle)
    return STATUS_NO_MEMORY;
  handle->data[0] = fd;
  android::hardware::Parcel data;
  data.writeNativeHandleNoDup(handle);
  // The order is handle, count, then each argument string, which is the order ServiceStub::Dump
  // reads them on the far side.
  data.writeUint32(numArgs);
  for (uint32_t i = 0; i < numArgs; ++i)
    data.writeCString(args[i]);
  android::hardware::Parcel reply;
  binder_status_t status = FromTransport(binder->remote->transact(
      ndk::internal::kDumpTransaction, data, &reply));
  native_handle_delete(handle);  // |fd| stays the caller's.
  if (status != STATUS_OK)
    return status;
  // If the reply carries no int32, the preset STATUS_FAILED_TRANSACTION is returned; otherwise the
  // far end's dump result is returned.
  int32_t dumped = STATUS_FAILED_TRANSACTION;
  reply.readInt32(&dumped);
  return dumped;
}
