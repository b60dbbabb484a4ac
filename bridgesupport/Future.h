// Copyright 2026 The ZiveraOS Authors
// A one-shot signal a thread can wait on, cancellable through a
// CancellationRelay: a HAL thread waits on it while the Mojo thread works.

#ifndef BRIDGESUPPORT_FUTURE_H_
#define BRIDGESUPPORT_FUTURE_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include <utils/RefBase.h>

#include "bridgesupport/CancellationRelay.h"

namespace arc {

namespace internal {

// Goes from waiting to done once, either signalled or cancelled.
class FutureLock {
 public:
  // |outside_mutex|, if set, is locked and released around every signal, so
  // that a waiter holding it cannot miss one.
  explicit FutureLock(const android::sp<CancellationRelay>& relay,
                      std::shared_ptr<std::mutex> outside_mutex = nullptr);
  FutureLock(const FutureLock&) = delete;
  FutureLock& operator=(const FutureLock&) = delete;
  ~FutureLock();

  void signal();
  // Does nothing once done: a signalled lock stays uncancelled.
  void cancel();
  // Blocks until done; false if the lock was cancelled.
  bool wait();
  // Blocks until done or |timeout| has passed on the steady clock; false if
  // the lock was cancelled or is not done.
  bool waitFor(std::chrono::nanoseconds timeout);

  bool cancelled();

 private:
  // Caller holds |mutex_|.
  void finishLocked(bool cancelled);

  bool cancelled_ = false;
  bool done_ = false;
  const std::shared_ptr<std::mutex> outside_mutex_;
  std::condition_variable cv_;
  std::mutex mutex_;
  // The registrations of the relay this lock is registered with.
  std::weak_ptr<RelayListeners> relay_;
};

}  // namespace internal

template <typename T>
class Future;

// A signal without a value.
template <>
class Future<void> {
 public:
  explicit Future(const android::sp<CancellationRelay>& relay)
      : lock_(std::make_shared<internal::FutureLock>(relay)) {}

  static std::shared_ptr<Future<void>> make_shared(
      const android::sp<CancellationRelay>& relay) {
    return std::make_shared<Future<void>>(relay);
  }

  void set() { lock_->signal(); }
  // Both block until the future is set or cancelled.
  void get() { lock_->wait(); }
  void wait() { lock_->wait(); }
  // Blocks until set, cancelled or |nanoseconds| have passed.
  void waitRelative(int64_t nanoseconds) {
    lock_->waitFor(std::chrono::nanoseconds(nanoseconds));
  }

  bool isCancelled() const { return lock_->cancelled(); }

 private:
  std::shared_ptr<internal::FutureLock> lock_;
};

}  // namespace arc

#endif  // BRIDGESUPPORT_FUTURE_H_
