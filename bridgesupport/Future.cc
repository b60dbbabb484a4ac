// Copyright 2026 The ZiveraOS Authors

#include "bridgesupport/Future.h"

#include <utility>

namespace arc::internal {

FutureLock::FutureLock(const android::sp<CancellationRelay>& relay,
                       std::shared_ptr<std::mutex> outside_mutex)
    : outside_mutex_(std::move(outside_mutex)) {
  if (relay) {
    relay_ = relay->listeners();
    relay->addListener(this);
  }
}

FutureLock::~FutureLock() {
  // Also while the relay is being destroyed: its cancel holds the mutex, so
  // this waits until the relay no longer touches the lock.
  if (std::shared_ptr<RelayListeners> listeners = relay_.lock()) {
    std::lock_guard<std::mutex> lock(listeners->mutex);
    listeners->locks.erase(this);
  }
}

void FutureLock::signal() {
  std::lock_guard<std::mutex> lock(mutex_);
  finishLocked(false);
}

void FutureLock::cancel() {
  // Under our own mutex: a waiter between checking done_ and sleeping would
  // otherwise miss this wake-up for ever.
  std::lock_guard<std::mutex> lock(mutex_);
  if (done_)
    return;
  finishLocked(true);
}

void FutureLock::finishLocked(bool cancelled) {
  if (done_)
    return;
  cancelled_ = cancelled;
  done_ = true;
  if (outside_mutex_) {
    outside_mutex_->lock();
    outside_mutex_->unlock();
  }
  cv_.notify_all();
}

bool FutureLock::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return done_; });
  return !cancelled_;
}

bool FutureLock::waitFor(std::chrono::nanoseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!cv_.wait_for(lock, timeout, [this] { return done_; }))
    return false;
  return !cancelled_;
}

bool FutureLock::cancelled() {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}

}  // namespace arc::internal
