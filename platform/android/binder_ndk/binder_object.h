// Copyright 2026 The ZiveraOS Authors
// What an AIBinder is here: a local interface object, or a connection to a
// service of another process.

#ifndef ANDROID_BINDER_NDK_BINDER_OBJECT_H_
#define ANDROID_BINDER_NDK_BINDER_OBJECT_H_

#include <android/binder_interface_utils.h>
#include <hwbinder/IBinder.h>
#include <utils/StrongPointer.h>

#include <atomic>
#include <memory>

struct AIBinder {
  std::atomic<int32_t> strong{1};
  std::shared_ptr<ndk::ICInterface> local;
  android::sp<android::hardware::IBinder> remote;
};

namespace ndk::internal {

// The transactions a service answers for other processes (binder's codes
// for them).
inline constexpr uint32_t kPingTransaction = 0x5f504e47;  // '_PNG'
inline constexpr uint32_t kDumpTransaction = 0x5f444d50;  // '_DMP'

// A binder object for a service of another process, reached over
// |connection|.
AIBinder* NewRemoteBinder(android::sp<android::hardware::IBinder> connection);

}  // namespace ndk::internal

#endif  // ANDROID_BINDER_NDK_BINDER_OBJECT_H_
