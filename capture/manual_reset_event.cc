#include "capture/manual_reset_event.h"

#include <chrono>

namespace zivera::vnc::capture {

void ManualResetEvent::Signal() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    signalled_ = true;
    ++signal_count_;
  }
  changed_.notify_all();
}

void ManualResetEvent::Reset() {
  std::lock_guard<std::mutex> hold(lock_);
  signalled_ = false;
}

bool ManualResetEvent::TimedWait(base::TimeDelta timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  const uint64_t seen = signal_count_;
  return changed_.wait_for(hold,
                           std::chrono::microseconds(timeout.InMicroseconds()),
                           [&] { return signalled_ || signal_count_ != seen; });
}

}  // namespace zivera::vnc::capture
