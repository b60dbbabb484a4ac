#ifndef CAPTURE_MANUAL_RESET_EVENT_H_
#define CAPTURE_MANUAL_RESET_EVENT_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/time/time.h"

namespace zivera::vnc::capture {

// An event that stays signalled until reset. A Signal() wakes every thread
// waiting at that moment even if Reset() follows at once.
class ManualResetEvent {
 public:
  void Signal();
  void Reset();
  // Returns true when woken by a signal, false after `timeout`.
  bool TimedWait(base::TimeDelta timeout);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool signalled_ = false;
  uint64_t signal_count_ = 0;
};

}  // namespace zivera::vnc::capture

#endif  // CAPTURE_MANUAL_RESET_EVENT_H_
