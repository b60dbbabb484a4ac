/*
 * Keeps the event as a flag guarded by one mutex, with a condition variable for waiters. Signal
 * sets the flag and wakes waiters. Every wait or IsSignaled call that finds the flag set ends in
 * ConsumeLocked, which clears it only for AUTOMATIC events.
 */
#include "base/synchronization/waitable_event.h"

#include <chrono>

namespace base {

WaitableEvent::WaitableEvent(ResetPolicy reset_policy,
                             InitialState initial_state)
    : reset_policy_(reset_policy),
      signaled_(initial_state == InitialState::SIGNALED) {}

WaitableEvent::~WaitableEvent() = default;

void WaitableEvent::Signal() {
  std::lock_guard<std::mutex> lock(mutex_);
  signaled_ = true;
  // The first waiter consumes an AUTOMATIC signal, so waking one is enough; a MANUAL signal
  // releases them all.
  if (reset_policy_ == ResetPolicy::AUTOMATIC)
    signalled_.notify_one();
  else
    signalled_.notify_all();
}

void WaitableEvent::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signaled_ = false;
}

bool WaitableEvent::IsSignaled() {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool signaled = signaled_;
  if (signaled)
    ConsumeLocked();
  return signaled;
}

void WaitableEvent::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  signalled_.wait(lock, [this] { return signaled_; });
  ConsumeLocked();
}

bool WaitableEvent::TimedWait(TimeDelta timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate covers spurious wake-ups and tells whether the flag was set when the time ran
  // out.
  if (!signalled_.wait_for(lock,
                           std::chrono::microseconds(timeout.InMicroseconds()),
                           [this] { return signaled_; })) {
    return false;
  }
  ConsumeLocked();
  return true;
}

void WaitableEvent::ConsumeLocked() {
  if (reset_policy_ == ResetPolicy::AUTOMATIC)
    signaled_ = false;
}

}  // namespace base
