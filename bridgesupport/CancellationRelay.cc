// Copyright 2026 The ZiveraOS Authors

#include "bridgesupport/CancellationRelay.h"

#include "bridgesupport/Future.h"

namespace arc {

CancellationRelay::CancellationRelay()
    : listeners_(std::make_shared<internal::RelayListeners>()) {}

CancellationRelay::~CancellationRelay() {
  // Futures still waiting on a relay that is going away are released as cancelled instead of
  // waiting for ever.
  cancel();
}

void CancellationRelay::cancel() {
  std::lock_guard<std::mutex> lock(listeners_->mutex);
  // Set under the mutex, so any addListener from now on cancels its lock at once.
  listeners_->cancelled = true;
  // The mutex is held across the loop, so a FutureLock destructor, which takes the same mutex,
  // cannot free a lock while it is being cancelled.
  for (internal::FutureLock* future : listeners_->locks)
    future->cancel();
}

void CancellationRelay::addListener(internal::FutureLock* lock) {
  std::lock_guard<std::mutex> guard(listeners_->mutex);
  if (listeners_->cancelled) {
    lock->cancel();
    return;
  }
  listeners_->locks.insert(lock);
}

void CancellationRelay::removeListener(internal::FutureLock* lock) {
  std::lock_guard<std::mutex> guard(listeners_->mutex);
  listeners_->locks.erase(lock);
}

}  // namespace arc
