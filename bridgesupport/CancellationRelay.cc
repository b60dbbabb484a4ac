// Copyright 2026 The ZiveraOS Authors

#include "bridgesupport/CancellationRelay.h"

#include "bridgesupport/Future.h"

namespace arc {

CancellationRelay::~CancellationRelay() {
  cancel();
}

void CancellationRelay::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
  for (internal::FutureLock* future : locks_)
    future->cancel();
}

void CancellationRelay::addListener(internal::FutureLock* lock) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (cancelled_) {
    lock->cancel();
    return;
  }
  locks_.insert(lock);
}

void CancellationRelay::removeListener(internal::FutureLock* lock) {
  std::lock_guard<std::mutex> guard(mutex_);
  locks_.erase(lock);
}

}  // namespace arc
